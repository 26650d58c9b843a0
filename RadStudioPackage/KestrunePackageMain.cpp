#include "KestrunePackageMain.h"

#include "KestruneBuild.h"
#include "KestruneExtension.h"

#include <RadStudio/ToolsAPI.hpp>

#include <exception>
#include <memory>
#include <vector>

#ifndef KESTRUNE_RAD_HOME_URL
#error "KESTRUNE_RAD_HOME_URL (the product's home page) must be set by the build"
#endif

extern "C" IMAGE_DOS_HEADER __ImageBase;

using System::DelphiInterface;
using System::TMenuItem;
using System::WideString;

namespace Kestrunepackagemain {

TKestruneForm* KestruneFormInstance = nullptr;
WideString VersionTitle;
int AboutBoxIndex = -1;
bool SplashDone = false;
int DebuggerNotifierIndex = -1;

TMenuItem* FKestruneMenuItem = nullptr;
TMenuItem* FKestruneWindowMenuItem = nullptr;
TMenuItem* FKestruneOptionsMenuItem = nullptr;
TMenuItem* FKestruneEnabledMenuItem = nullptr;
TMenuItem* FKestruneSeparatorMenuItem = nullptr;
TMenuItem* FKestruneHomeMenuItem = nullptr;

// The menu's items are owned by the IDE's menu; these only point at them.
static void ForgetMenuItems()
{
    FKestruneMenuItem = nullptr;
    FKestruneWindowMenuItem = nullptr;
    FKestruneOptionsMenuItem = nullptr;
    FKestruneEnabledMenuItem = nullptr;
    FKestruneSeparatorMenuItem = nullptr;
    FKestruneHomeMenuItem = nullptr;
}

static DelphiInterface<ToolsAPI::IOTAAboutBoxServices> AboutBoxService;
static DelphiInterface<ToolsAPI::IOTADebuggerServices> DebuggerService;

static const wchar_t AboutBoxDescription[] =
    L"Kestrune " KESTRUNE_RAD_HOME_URL L"\r\nFinds memory, GDI, USER32, COM leaks and others";

static HINSTANCE OwnModule()
{
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// --- Version title --------------------------------------------------------

void GetFileVersion(const WideString& fileName, WORD& major, WORD& minor, WORD& release, WORD& build)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    if (size == 0)
        return;
    std::vector<BYTE> buffer(size);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, buffer.data()))
        return;
    void* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(buffer.data(), L"\\", &info, &length) || !info)
        return;
    // A block shorter than the fixed record (or not one) is not read.
    if (length < sizeof(VS_FIXEDFILEINFO))
        return;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(info);
    if (fixed->dwSignature != 0xFEEF04BD)
        return;
    major = HIWORD(fixed->dwFileVersionMS);
    minor = LOWORD(fixed->dwFileVersionMS);
    release = HIWORD(fixed->dwFileVersionLS);
    build = LOWORD(fixed->dwFileVersionLS);
}

WideString GetFileVersionString(const WideString& fileName)
{
    // Unreadable version information gives zeros.
    WORD major = 0, minor = 0, release = 0, build = 0;
    GetFileVersion(fileName, major, minor, release, build);
    return std::to_wstring(unsigned(major)) + L"." + std::to_wstring(unsigned(minor)) + L"." +
           std::to_wstring(unsigned(release)) + L"." + std::to_wstring(unsigned(build));
}

WideString GetModuleVersionString(HMODULE module)
{
    // The longest path Windows has; a module name never needs more.
    const DWORD limit = 32768;
    DWORD capacity = 2;
    std::vector<wchar_t> buffer(capacity);
    WideString fileName;
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buffer.data(), capacity);
        if (n == 0)
            break;
        // Take the text by its count: a cut-short name may have no NUL.
        if (n < capacity || capacity >= limit) {
            fileName.assign(buffer.data(), n < capacity ? n : capacity);
            break;
        }
        capacity += 256;
        if (capacity > limit)
            capacity = limit;
        buffer.resize(capacity);
    }
    return GetFileVersionString(fileName);
}

// --- About box and splash screen ------------------------------------------

void RegisterAboutBoxInfo()
{
    if (AboutBoxIndex != -1)
        return;
    AboutBoxService.Reset();
    if (!System::Supports(BorlandIDEServices, ToolsAPI::IID_IOTAAboutBoxServices, AboutBoxService))
        return;
    HBITMAP bitmap = LoadBitmapW(OwnModule(), L"SPLASH_BMP");
    // The bitmap is the IDE's from here on.
    AboutBoxIndex = AboutBoxService->AddPluginInfo(VersionTitle.c_str(), AboutBoxDescription, bitmap);
}

void UnregisterAboutBoxInfo()
{
    if (AboutBoxIndex == -1 || !AboutBoxService)
        return;
    AboutBoxService->RemovePluginInfo(AboutBoxIndex);
    AboutBoxIndex = -1;
    AboutBoxService.Reset();
}

void RegisterSplashScreenInfo()
{
    if (!SplashScreenServices || SplashDone)
        return;
    HBITMAP bitmap = LoadBitmapW(OwnModule(), L"SPLASH_BMP");
    SplashScreenServices->AddPluginBitmap(VersionTitle.c_str(), bitmap);
    SplashDone = true;
}

// --- Main menu -------------------------------------------------------------

namespace {

// The image of a menu item from a group icon of this module: registered by
// name where the build does that and the IDE has the service, else added to
// the IDE's menu image list. Answers the image index.
int AddMenuImage(ToolsAPI::INTAServices40* services, ToolsAPI::INTAServices* namedImages,
                 System::TGraphicArray& graphics, const wchar_t* iconName, const wchar_t* imageName)
{
    System::TIcon icon;   // the list and the service keep their own copies
    icon.SetHandle(LoadIconW(OwnModule(), iconName));
    if (KestruneBuild::NamedMenuImages && namedImages) {
        graphics[0] = &icon;
        int index = namedImages->AddImage(imageName, &graphics);
        graphics[0] = nullptr;
        return index;
    }
    return services->GetImageList()->AddIcon(&icon);
}

TMenuItem* NewItem(const wchar_t* caption)
{
    TMenuItem* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    return item;
}

template <void (TKestruneForm::*Handler)(System::TObject*)>
System::TNotifyEvent Bound()
{
    return System::MakeNotifyEvent<TKestruneForm, Handler>(KestruneFormInstance);
}

} // namespace

void CreateMenu()
{
    auto services = System::InterfaceCast<ToolsAPI::INTAServices40>(BorlandIDEServices, ToolsAPI::IID_INTAServices40);
    DelphiInterface<ToolsAPI::INTAServices> namedImages;
    System::TGraphicArray graphics;
    if (KestruneBuild::NamedMenuImages) {
        System::Supports(BorlandIDEServices, ToolsAPI::IID_INTAServices, namedImages);
        graphics.resize(1);
    }
    TMenuItem* items = services->GetMainMenu()->Items();
    if (items->Find(L"Kestrune"))
        return;

    // After the Run menu; without one, before the last menu (an empty bar: first).
    int index = items->Count() - 1;
    for (int i = 0; i < items->Count(); ++i)
        if (items->Items(i)->Name() == L"RunMenu") {
            index = i + 1;
            break;
        }
    if (index < 0)
        index = 0;

    // Built apart and put into the bar last; if a step raises, what was
    // built goes with it.
    std::unique_ptr<TMenuItem> top(NewItem(L"Kestrune"));

    TMenuItem* window = NewItem(L"Kestrune Window");
    window->SetImageIndex(AddMenuImage(services.Get(), namedImages.Get(), graphics, L"KESTRUNE_32x32_16BIT_ICON",
                                       L"Kestrune.KestruneWindow"));
    window->SetOnClick(Bound<&TKestruneForm::OnKestruneWindowMenuItemClick>());
    top->Add(window);

    TMenuItem* options = NewItem(L"Options");
    options->SetImageIndex(
        AddMenuImage(services.Get(), namedImages.Get(), graphics, L"OPTIONS_ICON", L"Kestrune.Options"));
    options->SetOnClick(Bound<&TKestruneForm::OnKestruneOptionsMenuItemClick>());
    top->Add(options);

    TMenuItem* enabled = NewItem(L"Enabled");
    if (TKestruneControl* control = KestruneExtensionInstance->GetKestruneControl()) {
        VARIANT_BOOL value = VARIANT_FALSE;
        control->ControlInterface()->get_Enabled(&value);
        enabled->SetChecked(value != VARIANT_FALSE);
    }
    enabled->SetOnClick(Bound<&TKestruneForm::OnKestruneEnabledMenuItemClick>());
    top->Add(enabled);

    TMenuItem* separator = NewItem(L"-");
    top->Add(separator);

    TMenuItem* home = NewItem(L"Visit Home Page");
    home->SetOnClick(Bound<&TKestruneForm::OnKestruneHomeMenuItemClick>());
    top->Add(home);

    items->Insert(index, top.get());
    FKestruneMenuItem = top.release();
    FKestruneWindowMenuItem = window;
    FKestruneOptionsMenuItem = options;
    FKestruneEnabledMenuItem = enabled;
    FKestruneSeparatorMenuItem = separator;
    FKestruneHomeMenuItem = home;
}

void RemoveMenu()
{
    TMenuItem* menu = FKestruneMenuItem;
    if (!menu)
        return;
    ForgetMenuItems();
    // Freeing the item takes it (and its sub-items) out of whatever menu holds
    // it, so even when the IDE's service cannot be reached no item with a
    // handler in this package stays behind.
    std::unique_ptr<TMenuItem> owned(menu);
    auto services = System::InterfaceCast<ToolsAPI::INTAServices40>(BorlandIDEServices, ToolsAPI::IID_INTAServices40);
    services->GetMainMenu()->Items()->Remove(menu);
}

} // namespace Kestrunepackagemain

// --- Register and the unit's lifecycle --------------------------------------

using namespace Kestrunepackagemain;

void Register()
{
    if (!KestruneFormInstance)
        KestruneFormInstance = new TKestruneForm(nullptr);
    RegisterAboutBoxInfo();
    RegisterSplashScreenInfo();
    RegisterDesktopFormClass(&TKestruneForm::FormClass, KestruneFormInstance->Name(), KestruneFormInstance->Name());
    if (RegisterFieldAddress)
        RegisterFieldAddress(KestruneFormInstance->Name(), &KestruneFormInstance);
    Kestrunepackagemain::CreateMenu();
    auto debugger =
        System::InterfaceCast<ToolsAPI::IOTADebuggerServices>(BorlandIDEServices, ToolsAPI::IID_IOTADebuggerServices);
    auto notifier = System::InterfaceCast<ToolsAPI::IOTADebuggerNotifier>(KestruneExtensionInstance,
                                                                           ToolsAPI::IID_IOTADebuggerNotifier);
    DebuggerNotifierIndex = debugger->AddNotifier(notifier.Get());
}

void KestrunePackageMain_Initialization()
{
    ForgetMenuItems();
    AboutBoxService.Reset();
    AboutBoxIndex = -1;
    SplashDone = false;
    DebuggerNotifierIndex = -1;
    VersionTitle = L"Kestrune " + GetModuleVersionString(OwnModule());
}

void KestrunePackageMain_Finalization()
{
    // Every step runs, whatever an earlier one raised: a step left out would
    // leave the IDE holding something of this package after its unload. The
    // first exception is passed on at the end.
    std::exception_ptr failure;
    auto step = [&failure](auto&& work) {
        try {
            work();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    step([] {
        if (UnregisterFieldAddress)
            UnregisterFieldAddress(&KestruneFormInstance);
    });
    step([] {
        // Only a notifier that Register added is removed.
        if (DebuggerNotifierIndex == -1)
            return;
        const int index = DebuggerNotifierIndex;
        DebuggerNotifierIndex = -1;
        if (!System::Supports(BorlandIDEServices, ToolsAPI::IID_IOTADebuggerServices, DebuggerService))
            return;
        DebuggerService->RemoveNotifier(index);
    });
    step([] {
        if (TKestruneForm* form = KestruneFormInstance) {
            KestruneFormInstance = nullptr;
            delete form;
        }
    });
    step([] { Kestrunepackagemain::RemoveMenu(); });
    step([] { UnregisterAboutBoxInfo(); });
    VersionTitle.clear();
    AboutBoxService.Reset();
    DebuggerService.Reset();
    if (failure)
        std::rethrow_exception(failure);
}
