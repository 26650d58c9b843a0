#include "KestrunePackageMain.h"

#include "KestruneBuild.h"
#include "KestruneExtension.h"
#include "KestruneIdeServices.h"

#include <KestruneSettings.h>
#include <RadStudio/ToolsAPI.hpp>

#include <exception>
#include <memory>
#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

using System::DelphiInterface;
using System::TMenuItem;
using System::WideString;

namespace Kestrunepackagemain {

// Unit-level variables hold nothing with a destructor: one would run from
// DllMain when the process ends without the package's finalisation, and
// release IDE objects there. What they hold is made and let go by hand.
TKestruneForm* KestruneFormInstance = nullptr;
WideString* VersionTitle = nullptr;
int AboutBoxIndex = -1;
bool SplashDone = false;
int DebuggerNotifierIndex = -1;

TMenuItem* FKestruneMenuItem = nullptr;
TMenuItem* FKestruneWindowMenuItem = nullptr;
TMenuItem* FKestruneOptionsMenuItem = nullptr;
TMenuItem* FKestruneEnabledMenuItem = nullptr;
TMenuItem* FKestruneSeparatorMenuItem = nullptr;
TMenuItem* FKestruneHomeMenuItem = nullptr;

// The top item owns its five sub-items; RemoveMenu frees it, and the
// variables only point into it.
static void ForgetMenuItems()
{
    FKestruneMenuItem = nullptr;
    FKestruneWindowMenuItem = nullptr;
    FKestruneOptionsMenuItem = nullptr;
    FKestruneEnabledMenuItem = nullptr;
    FKestruneSeparatorMenuItem = nullptr;
    FKestruneHomeMenuItem = nullptr;
}

// Each holds one reference while it is not nil.
static ToolsAPI::IOTAAboutBoxServices* AboutBoxService = nullptr;
static ToolsAPI::IOTADebuggerServices* DebuggerService = nullptr;

template <class T>
static void ReleaseAndNil(T*& intf)
{
    if (T* held = intf) {
        intf = nullptr;
        held->Release();
    }
}

static const wchar_t* Title()
{
    return VersionTitle ? VersionTitle->c_str() : L"";
}

// The top-level items of the IDE's main menu; raises when there is no menu.
static TMenuItem* MainMenuItems(ToolsAPI::INTAServices40* services)
{
    System::TMainMenu* menu = services->GetMainMenu();
    TMenuItem* items = menu ? menu->Items() : nullptr;
    if (!items)
        throw System::EAccessViolation(L"The IDE has no main menu");
    return items;
}

static const wchar_t AboutBoxDescription[] =
    L"Kestrune " KESTRUNE_HOME_URL L"\r\nFinds memory, GDI, USER32, COM leaks and others";

HINSTANCE OwnModule()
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
    ReleaseAndNil(AboutBoxService);
    if (!System::Supports(BorlandIDEServices, ToolsAPI::IID_IOTAAboutBoxServices,
                          reinterpret_cast<void**>(&AboutBoxService)))
        return;
    HBITMAP bitmap = LoadBitmapW(OwnModule(), L"SPLASH_BMP");
    // The bitmap is the IDE's from here on.
    AboutBoxIndex = AboutBoxService->AddPluginInfo(Title(), AboutBoxDescription, bitmap);
}

void UnregisterAboutBoxInfo()
{
    if (AboutBoxIndex == -1 || !AboutBoxService)
        return;
    AboutBoxService->RemovePluginInfo(AboutBoxIndex);
    AboutBoxIndex = -1;
    ReleaseAndNil(AboutBoxService);
}

void RegisterSplashScreenInfo()
{
    if (!SplashScreenServices || SplashDone)
        return;
    HBITMAP bitmap = LoadBitmapW(OwnModule(), L"SPLASH_BMP");
    SplashScreenServices->AddPluginBitmap(Title(), bitmap);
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
    System::TCustomImageList* images = services->GetImageList();
    if (!images)
        throw System::EAccessViolation(L"The IDE has no menu image list");
    return images->AddIcon(&icon);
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
    auto services = IdeService<ToolsAPI::INTAServices40>(ToolsAPI::IID_INTAServices40);
    DelphiInterface<ToolsAPI::INTAServices> namedImages;
    System::TGraphicArray graphics;
    if (KestruneBuild::NamedMenuImages) {
        System::Supports(BorlandIDEServices, ToolsAPI::IID_INTAServices, namedImages);
        graphics.resize(1);
    }
    TMenuItem* items = MainMenuItems(services.Get());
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

    // The two items below are held until they are added (the top item owns
    // them from then on): making their images can raise. Nothing can raise
    // between making the other three and adding them.
    std::unique_ptr<TMenuItem> newWindow(NewItem(L"Kestrune Window"));
    newWindow->SetImageIndex(AddMenuImage(services.Get(), namedImages.Get(), graphics, L"KESTRUNE_32x32_16BIT_ICON",
                                          L"Kestrune.KestruneWindow"));
    newWindow->SetOnClick(Bound<&TKestruneForm::OnKestruneWindowMenuItemClick>());
    top->Add(newWindow.get());
    TMenuItem* window = newWindow.release();

    std::unique_ptr<TMenuItem> newOptions(NewItem(L"Options"));
    newOptions->SetImageIndex(
        AddMenuImage(services.Get(), namedImages.Get(), graphics, L"OPTIONS_ICON", L"Kestrune.Options"));
    newOptions->SetOnClick(Bound<&TKestruneForm::OnKestruneOptionsMenuItemClick>());
    top->Add(newOptions.get());
    TMenuItem* options = newOptions.release();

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
    auto services = IdeService<ToolsAPI::INTAServices40>(ToolsAPI::IID_INTAServices40);
    MainMenuItems(services.Get())->Remove(menu);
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
    // Once only, as the entries above: a second notifier would stay with the
    // IDE after the unload.
    if (DebuggerNotifierIndex != -1)
        return;
    auto debugger = IdeService<ToolsAPI::IOTADebuggerServices>(ToolsAPI::IID_IOTADebuggerServices);
    auto notifier = System::InterfaceCast<ToolsAPI::IOTADebuggerNotifier>(KestruneExtensionInstance,
                                                                           ToolsAPI::IID_IOTADebuggerNotifier);
    if (!notifier)
        throw System::EAccessViolation(L"No extension object");
    DebuggerNotifierIndex = debugger->AddNotifier(notifier.Get());
}

void KestrunePackageMain_Initialization()
{
    ForgetMenuItems();
    ReleaseAndNil(AboutBoxService);
    AboutBoxIndex = -1;
    SplashDone = false;
    DebuggerNotifierIndex = -1;
    WideString* title = new WideString(L"Kestrune " + GetModuleVersionString(OwnModule()));
    delete VersionTitle;
    VersionTitle = title;
}

// Pins this module: FreeLibrary no longer unloads it.
static void KeepModuleLoaded()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&__ImageBase), &self);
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
        ReleaseAndNil(DebuggerService);
        try {
            DebuggerService = HeldIdeService<ToolsAPI::IOTADebuggerServices>(ToolsAPI::IID_IOTADebuggerServices);
            DebuggerService->RemoveNotifier(index);
        } catch (...) {
            // The IDE may keep the notifier, a counted pointer into this
            // module, and call or release it later: the module stays loaded
            // for the rest of the process. After the units' finalisation
            // the extension object reaches nothing, so its slots do nothing.
            KeepModuleLoaded();
            throw;
        }
    });
    step([] {
        if (TKestruneForm* form = KestruneFormInstance) {
            KestruneFormInstance = nullptr;
            delete form;
        }
    });
    step([] { Kestrunepackagemain::RemoveMenu(); });
    step([] { UnregisterAboutBoxInfo(); });
    delete VersionTitle;
    VersionTitle = nullptr;
    ReleaseAndNil(AboutBoxService);
    ReleaseAndNil(DebuggerService);
    if (failure)
        std::rethrow_exception(failure);
}
