// Every build of the package registered with the test IDE and taken down
// again: the tool window, the about-box and splash entries, the desktop
// registration, the main menu and the debugger notifier; a session of menu
// clicks, property changes and a debugged process ending; Register failing
// at each of its steps; the version title; and the unload leaving nothing of
// the package registered with the IDE. Each test walks all builds of the
// tree in one program.
#include "PackageHarness.h"

#include <KestruneSettings.h>

#include <RadStudio/DockForm.hpp>
#include <RadStudio/ToolsAPI.hpp>
#include <RadTestIde/ImportHook.h>
#include <RadTestIde/RegistrationServices.h>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <typeinfo>

using namespace RadTests;
using RadTestIde::CallSlot;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace Control = KestruneControlStandIn;

namespace {

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

const wchar_t kIidAboutBox[] = L"{62A2F7FD-16F1-45B9-9417-A2D293D07A22}";
const wchar_t kIidMainMenu[] = L"{3C7F3267-F0BF-11D1-AB1E-00C04FB16FB3}";
const wchar_t kIidNamedImages[] = L"{8209041F-F37F-4570-88B8-6C310FFFF81A}";
const wchar_t kIidDebugger[] = L"{0E3B9D7A-E119-11D1-AB0C-00C04FB16FB3}";
const wchar_t kDescription[] =
    L"Kestrune " KESTRUNE_HOME_URL L"\r\nFinds memory, GDI, USER32, COM leaks and others";

std::wstring QI(const wchar_t* iid)
{
    return std::wstring(L"BorlandIDEServices.QueryInterface ") + iid;
}

// "Kestrune " and the release number in four parts (1.0.0 -> 1.0.0.0).
std::wstring ReleaseTitle()
{
    std::wstring v = L"" KESTRUNE_RELEASE;
    int dots = 0;
    for (wchar_t c : v)
        dots += c == L'.';
    for (; dots < 3; ++dots)
        v += L".0";
    return L"Kestrune " + v;
}

// A menu bar as IDEs have it (component names; the captions are the same).
const std::vector<std::wstring> kIdeMenu = {L"FileMenu", L"EditMenu", L"SearchMenu", L"ViewMenu", L"ProjectMenu",
                                            L"RunMenu", L"ComponentMenu", L"ToolsMenu", L"HelpMenu"};

struct IdeSetup {
    std::vector<std::wstring> menu = kIdeMenu;
    bool mainMenuService = true;
    bool namedImageService = true;
    bool aboutBox = true;
    bool splashScreen = true;
    bool debugger = true;
    bool fieldAddressFunctions = true;
    Control::Options control;
};

// One build loaded into a fresh test IDE. The IDE has another package's
// debugger notifier at index 0 and other plug-ins' about-box entries.
class Session {
public:
    explicit Session(const std::wstring& build, const IdeSetup& setup = IdeSetup(), const std::wstring& path = L"")
        : FBuild(build)
    {
        Control::Install(setup.control);
        Control::ClearLog();
        Menu = std::make_unique<RadTestIde::MainMenuServices>(setup.menu);
        if (setup.mainMenuService)
            Ide.AddService(ToolsAPI::IID_INTAServices40, Menu->Object());
        if (setup.namedImageService)
            Ide.AddService(ToolsAPI::IID_INTAServices, Named.Object());
        if (setup.aboutBox)
            Ide.AddService(ToolsAPI::IID_IOTAAboutBoxServices, About.Object());
        if (!setup.debugger)
            Ide.RemoveService(ToolsAPI::IID_IOTADebuggerServices);
        Ide.Debugger().AddForeignNotifier();
        if (setup.splashScreen)
            Splash.Install();
        if (setup.fieldAddressFunctions)
            Ide.InstallFieldAddressFunctions();
        RadStandIn::ClearDesktopFormClasses();
        RadStandIn::ClearJournal();
        Loader = std::make_unique<RadTestIde::PackageLoader>(path.empty() ? ExeDirectory() + build + L".bpl" : path);
        auto* base = reinterpret_cast<const BYTE*>(Loader->Module());
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        FModuleBegin = base;
        FModuleEnd = base + nt->OptionalHeader.SizeOfImage;
        FInstance = Loader->Variable<IKestruneExtension*>("@Kestruneextension@KestruneExtensionInstance");
    }

    ~Session()
    {
        Loader.reset();
        Splash.Uninstall();
        Control::Uninstall();
    }

    void Initialize() { Loader->Initialize(); }
    void Register() { Loader->Register(); }
    void Finalize() { Loader->Finalize(); }
    void Unload() { Loader->Unload(); }
    HMODULE Module() const { return Loader->Module(); }

    IKestruneExtension* Instance() const { return FInstance ? *FInstance : nullptr; }
    TKestruneControl* Wrapper() const { return Instance() ? Instance()->GetKestruneControl() : nullptr; }
    System::TDockableForm* Form() const
    {
        TKestruneControl* w = Wrapper();
        return w ? dynamic_cast<System::TDockableForm*>(w->Owner()) : nullptr;
    }
    Control::Control* TheControl() const
    {
        auto all = Control::Instances();
        return all.size() == 1 ? all[0] : nullptr;
    }
    System::TMenuItem* KestruneMenu() const { return Menu->Menu().Items()->Find(L"Kestrune"); }
    System::TMenuItem* SubItem(const wchar_t* caption) const
    {
        System::TMenuItem* top = KestruneMenu();
        return top ? top->Find(caption) : nullptr;
    }
    // The package's module is (still) mapped in the process.
    bool ModuleLoaded() const
    {
        HMODULE m = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(FModuleBegin), &m) &&
               reinterpret_cast<const BYTE*>(m) == FModuleBegin;
    }
    bool InPackage(const void* p) const
    {
        auto* b = static_cast<const BYTE*>(p);
        return b >= FModuleBegin && b < FModuleEnd;
    }
    // Menu items anywhere in the main menu whose click closure points into
    // the package (code or bound object).
    int ItemsBoundToPackage() const { return CountBound(Menu->Menu().Items()); }

    // The host's PropertyChanged, as the control calls it.
    HRESULT PropertyChanged(const wchar_t* name) const
    {
        BSTR b = SysAllocStringLen(name, static_cast<UINT>(wcslen(name)));
        HRESULT hr = TheControl()->Host()->PropertyChanged(b);
        SysFreeString(b);
        return hr;
    }

    RadTestIde::TestIde Ide;
    std::unique_ptr<RadTestIde::MainMenuServices> Menu;
    RadTestIde::NamedImageServices Named;
    RadTestIde::AboutBoxServices About;
    RadTestIde::SplashScreen Splash;
    std::unique_ptr<RadTestIde::PackageLoader> Loader;

private:
    int CountBound(const System::TMenuItem* item) const
    {
        int n = 0;
        const System::TNotifyEvent& e = item->OnClick();
        if (e && (InPackage(reinterpret_cast<const void*>(e.Code)) || Form() == e.Data))
            ++n;
        for (int i = 0; i < item->Count(); ++i)
            n += CountBound(item->Items(i));
        return n;
    }
    std::wstring FBuild;
    const BYTE* FModuleBegin = nullptr;
    const BYTE* FModuleEnd = nullptr;
    IKestruneExtension** FInstance = nullptr;
};

// After the unload (or the finalisation) nothing of the package is left with
// the IDE: no menu item or handler, about-box entry, desktop field address or
// control, and only the IDE's own debugger notifiers.
void ExpectNothingOfThePackageLeft(Session& s, int notifiersLeft)
{
    EXPECT_EQ(s.Ide.Debugger().LiveCount(), notifiersLeft);
    EXPECT_TRUE(s.About.Entries().empty());
    EXPECT_TRUE(s.Ide.FieldAddresses().empty());
    EXPECT_EQ(s.Menu->TopLevelCaptions(), kIdeMenu);
    EXPECT_EQ(s.ItemsBoundToPackage(), 0);
    EXPECT_TRUE(Control::Instances().empty());
}

// A copy of the build under a name of its own, for a case that leaves the
// package's module pinned: later loads of the build in this program still
// start from a fresh module.
std::wstring OwnCopy(const std::wstring& build, const char* tag)
{
    const std::wstring path = ExeDirectory() + build + L".kept-" + std::wstring(tag, tag + strlen(tag)) + L".bpl";
    EXPECT_TRUE(CopyFileW((ExeDirectory() + build + L".bpl").c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
}

// After the unload: a debugger notifier that the finalisation could not
// remove stays with the IDE, so the package's module stays loaded, and every
// slot of that notifier does nothing. Otherwise the module is gone.
void ExpectKeptNotifierInert(Session& s, bool kept)
{
    EXPECT_EQ(s.ModuleLoaded(), kept);
    if (!kept || !s.ModuleLoaded())
        return;
    IUnknown* notifier = s.Ide.Debugger().Notifier(1);
    ASSERT_NE(notifier, nullptr);
    RadStandIn::ClearJournal();
    Control::ClearLog();
    // Slots 3-6 (AfterSave to Modified) take no argument; 7 ProcessCreated
    // and 9-10 (the breakpoints) take one; 8, ProcessDestroyed, is fired
    // as the IDE does it.
    for (int slot = 3; slot <= 6; ++slot)
        RadTestIde::CallSlot<void>(notifier, slot);
    for (int slot : {7, 9, 10})
        RadTestIde::CallSlot<void, void*>(notifier, slot, nullptr);
    s.Ide.Debugger().FireProcessDestroyed();
    EXPECT_THAT(JournalWith({L"T", L"control: "}), ::testing::IsEmpty());
    EXPECT_TRUE(Control::Log().empty());
    // The creation reference and the IDE's.
    RadTestIde::AddRefOf(notifier);
    EXPECT_EQ(RadTestIde::ReleaseOf(notifier), 2u);
}

std::wstring Address(const void* p)
{
    wchar_t b[32];
    swprintf(b, 32, L"%p", p);
    return b;
}

// The extension object's count, through one AddRef/Release pair.
LONG CountOf(void* intf)
{
    RadTestIde::AddRefOf(intf);
    return static_cast<LONG>(RadTestIde::ReleaseOf(intf));
}

// The calls a package makes into the IDE while it registers and unregisters.
std::vector<std::wstring> IdeCalls()
{
    return JournalWith({L"BorlandIDEServices.", L"AboutBoxServices.", L"SplashScreenServices.",
                        L"RegisterDesktopFormClass", L"RegisterFieldAddress", L"UnregisterFieldAddress",
                        L"MainMenuServices.", L"NamedImageServices.", L"TCustomImageList.", L"TMenuItem.",
                        L"DebuggerServices.", L"TOleControl.", L"control: SetHost", L"control: get_Enabled",
                        L"control: Destroyed", L"unit finalization KestrunePackageMain",
                        L"unit finalization KestruneForm"});
}

size_t Count(const std::vector<std::wstring>& lines, const std::wstring& prefix)
{
    size_t n = 0;
    for (auto& l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<std::wstring> ControlCalls()
{
    std::vector<std::wstring> r;
    for (auto& l : Control::Log())
        if (l.rfind(L"QueryInterface", 0) != 0 && l.rfind(L"AddRef", 0) != 0 && l.rfind(L"Release", 0) != 0)
            r.push_back(l);
    return r;
}

// The IDE's calls of a whole Register, typed from the order the package
// registers itself in.
std::vector<std::wstring> ExpectedRegisterCalls(const BuildRow& facts, const std::wstring& fieldAddress,
                                                int menuIndex, const std::wstring& title)
{
    std::vector<std::wstring> e = {
        L"TOleControl.CreateInstance {9E35B0D8-4A1F-4C62-B7E9-08D4C3A1F56B} hr 0",
        L"control: SetHost",
        QI(kIidAboutBox),
        L"AboutBoxServices.AddPluginInfo " + title + L" bitmap 32x32 -> 3",
        L"SplashScreenServices.AddPluginBitmap " + title + L" bitmap 32x32",
        L"RegisterDesktopFormClass TKestruneForm KestruneForm KestruneForm",
        L"RegisterFieldAddress KestruneForm " + fieldAddress,
        QI(kIidMainMenu),
    };
    if (facts.namedImages)
        e.push_back(QI(kIidNamedImages));
    e.push_back(L"MainMenuServices.GetMainMenu");
    if (facts.namedImages) {
        e.push_back(L"NamedImageServices.AddImage Kestrune.KestruneWindow graphics 1 32x32 -> 200");
        e.push_back(L"TMenuItem.Insert Kestrune 0 Kestrune Window");
        e.push_back(L"NamedImageServices.AddImage Kestrune.Options graphics 1 32x32 -> 201");
    } else {
        e.push_back(L"MainMenuServices.GetImageList");
        e.push_back(L"TCustomImageList.AddIcon 7");
        e.push_back(L"TMenuItem.Insert Kestrune 0 Kestrune Window");
        e.push_back(L"MainMenuServices.GetImageList");
        e.push_back(L"TCustomImageList.AddIcon 8");
    }
    for (const wchar_t* line : {L"TMenuItem.Insert Kestrune 1 Options", L"control: get_Enabled",
                                L"TMenuItem.Insert Kestrune 2 Enabled", L"TMenuItem.Insert Kestrune 3 -",
                                L"TMenuItem.Insert Kestrune 4 Visit Home Page"})
        e.push_back(line);
    e.push_back(L"TMenuItem.Insert  " + std::to_wstring(menuIndex) + L" Kestrune");
    e.push_back(QI(kIidDebugger));
    e.push_back(L"DebuggerServices.AddNotifier 1");
    return e;
}

TEST(Registration, EveryBuildOfTheTreeIsInTheBuildTable)
{
    ASSERT_FALSE(BuiltPackages().empty());
    for (auto& b : BuiltPackages())
        EXPECT_NE(FindBuild(b), nullptr) << Narrow(b);
}

// The whole life of every build: load, Register, a session, finalisation
// and unload, against the IDE's call log and what stays registered.
TEST(Registration, FullLifeOfEveryBuild)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        const BuildRow* facts = FindBuild(build);
        ASSERT_NE(facts, nullptr);
        Session s(build);
        s.Initialize();
        void* unknown = nullptr;
        ASSERT_EQ(RadTestIde::QueryInterfaceOf(s.Instance(), IID_IUnknown, &unknown), S_OK);
        RadTestIde::ReleaseOf(unknown);   // looked at later without holding it
        RadStandIn::ClearJournal();

        // Register.
        s.Register();
        ASSERT_EQ(s.Ide.FieldAddresses().size(), 1u);
        const void* field = s.Ide.FieldAddresses().begin()->first;
        EXPECT_EQ(s.Ide.FieldAddresses().begin()->second, L"KestruneForm");
        EXPECT_TRUE(s.InPackage(field));
        EXPECT_THAT(IdeCalls(), ElementsAreArray(ExpectedRegisterCalls(*facts, Address(field), 6, ReleaseTitle())));

        // The about box, the splash screen and the desktop.
        ASSERT_EQ(s.About.Entries().size(), 1u);
        const auto& entry = s.About.Entries().at(3);
        EXPECT_EQ(entry.Title, ReleaseTitle());
        EXPECT_EQ(entry.Description, kDescription);
        ASSERT_EQ(s.Splash.Lines().size(), 1u);
        EXPECT_EQ(s.Splash.Lines()[0].Title, ReleaseTitle());
        auto classes = RadStandIn::DesktopFormClasses();
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_STREQ(classes[0].FormClass->ClassName, L"TKestruneForm");

        // The menu, after the Run menu.
        std::vector<std::wstring> bar = kIdeMenu;
        bar.insert(bar.begin() + 6, L"Kestrune");
        EXPECT_EQ(s.Menu->TopLevelCaptions(), bar);
        System::TMenuItem* top = s.KestruneMenu();
        ASSERT_NE(top, nullptr);
        System::TDockableForm* form = s.Form();
        ASSERT_NE(form, nullptr);
        struct ItemRow {
            const wchar_t* caption;
            int imageIndex;
            bool handler;
        };
        const ItemRow items[] = {
            {L"Kestrune Window", facts->namedImages ? 200 : 7, true},
            {L"Options", facts->namedImages ? 201 : 8, true},
            {L"Enabled", -1, true},
            {L"-", -1, false},
            {L"Visit Home Page", -1, true},
        };
        ASSERT_EQ(top->Count(), 5);
        EXPECT_EQ(top->Name(), L"");
        EXPECT_EQ(top->ImageIndex(), -1);
        EXPECT_FALSE(top->OnClick());
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            System::TMenuItem* item = top->Items(i);
            EXPECT_EQ(item->Caption(), items[i].caption);
            EXPECT_EQ(item->ImageIndex(), items[i].imageIndex);
            EXPECT_EQ(item->Name(), L"");
            EXPECT_EQ(item->Owner(), nullptr);
            EXPECT_FALSE(item->Checked());
            EXPECT_EQ(static_cast<bool>(item->OnClick()), items[i].handler);
            if (items[i].handler) {
                EXPECT_EQ(item->OnClick().Data, static_cast<System::TObject*>(form));
            }
        }
        if (facts->namedImages) {
            EXPECT_EQ(s.Menu->ImageList().Count(), 7);
        } else {
            EXPECT_EQ(s.Menu->ImageList().Count(), 9);
            EXPECT_NE(s.Menu->ImageList().Icon(7), nullptr);
            EXPECT_NE(s.Menu->ImageList().Icon(8), nullptr);
        }

        // The package holds only the about-box service; the rest was released.
        EXPECT_EQ(s.Menu->Object().RefCount(), 1);
        EXPECT_EQ(s.Named.Object().RefCount(), 1);
        EXPECT_EQ(s.Ide.Debugger().Object().RefCount(), 1);
        EXPECT_EQ(s.About.Object().RefCount(), 2);
        EXPECT_EQ(s.Ide.Debugger().LiveCount(), 2);
        {
            // The notifier the IDE keeps is the extension object's.
            void* notifier = nullptr;
            ASSERT_EQ(RadTestIde::QueryInterfaceOf(s.Instance(), kIID_IOTADebuggerNotifier, &notifier), S_OK);
            EXPECT_EQ(static_cast<void*>(s.Ide.Debugger().Notifier(1)), notifier);
            RadTestIde::ReleaseOf(notifier);
        }
        // Created, the instance, the control's host and the IDE's notifier.
        EXPECT_EQ(CountOf(unknown), 4);

        // A session: the window through its menu item.
        Control::Control* control = s.TheControl();
        ASSERT_NE(control, nullptr);
        TKestruneControl* wrapper = s.Wrapper();
        EXPECT_FALSE(form->Visible());
        EXPECT_FALSE(wrapper->HandleAllocated());
        // Every handler releases the control's interface it fetched.
        const LONG controlRefs = control->RefCount();
        RadStandIn::ClearJournal();
        s.SubItem(L"Kestrune Window")->Click();
        EXPECT_TRUE(form->Visible());
        ASSERT_TRUE(wrapper->HandleAllocated());
        EXPECT_TRUE(IsWindowVisible(wrapper->Handle()));
        EXPECT_EQ(GetParent(wrapper->Handle()), form->Handle());
        wchar_t text[32] = {};
        GetWindowTextW(form->Handle(), text, 32);
        EXPECT_STREQ(text, L"Kestrune");
        EXPECT_THAT(JournalWith({L"TCustomForm.", L"TControl.BringToFront"}),
                    ElementsAre(L"TCustomForm.Show KestruneForm", L"TCustomForm.DoShow KestruneForm",
                                L"TControl.BringToFront KestruneForm"));

        // Options, home page, the Enabled toggle and the control's own changes.
        Control::ClearLog();
        s.SubItem(L"Options")->Click();
        s.SubItem(L"Visit Home Page")->Click();
        EXPECT_THAT(ControlCalls(), ElementsAre(L"ShowOptions", L"VisitHomePage"));
        System::TMenuItem* enabled = s.SubItem(L"Enabled");
        enabled->Click();
        EXPECT_TRUE(enabled->Checked());
        EXPECT_EQ(control->Enabled(), VARIANT_TRUE);
        control->SetEnabled(VARIANT_FALSE);
        EXPECT_EQ(s.PropertyChanged(L"Enabled"), S_OK);
        EXPECT_FALSE(enabled->Checked());
        control->SetEnabled(VARIANT_TRUE);
        EXPECT_EQ(s.PropertyChanged(L"Enabled"), S_OK);
        EXPECT_TRUE(enabled->Checked());

        // A debugged process ends while the control is enabled: its results.
        Control::ClearLog();
        s.Ide.Debugger().FireProcessDestroyed();
        EXPECT_THAT(ControlCalls(), ElementsAre(L"get_Enabled", L"ShowResults"));
        // One query for the control's interface over the whole session.
        EXPECT_EQ(control->ControlInterfaceQueries(), 1);
        EXPECT_EQ(control->RefCount(), controlRefs);
        EXPECT_EQ(CountOf(unknown), 4);

        // Finalisation, in its order.
        RadStandIn::ClearJournal();
        s.Finalize();
        EXPECT_THAT(IdeCalls(), ElementsAre(
            L"unit finalization KestrunePackageMain",
            L"UnregisterFieldAddress " + Address(field),
            QI(kIidDebugger),
            L"DebuggerServices.RemoveNotifier 1",
            L"control: Destroyed",
            QI(kIidMainMenu),
            L"MainMenuServices.GetMainMenu",
            L"TMenuItem.Remove  Kestrune",
            L"AboutBoxServices.RemovePluginInfo 3",
            L"unit finalization KestruneForm"));
        // The creation reference alone is left.
        EXPECT_EQ(CountOf(unknown), 1);
        s.Unload();

        ExpectNothingOfThePackageLeft(s, 1);
        EXPECT_NE(s.Ide.Debugger().Notifier(0), nullptr);
        EXPECT_EQ(s.Menu->Object().RefCount(), 1);
        EXPECT_EQ(s.About.Object().RefCount(), 1);
        EXPECT_EQ(s.Named.Object().RefCount(), 1);
        EXPECT_EQ(s.Ide.Debugger().Object().RefCount(), 1);
    }
}

TEST(Registration, TheToolWindowsSettings)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        Session s(build);
        s.Initialize();
        s.Register();
        System::TDockableForm* form = s.Form();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Owner(), nullptr);
        EXPECT_EQ(form->Name(), L"KestruneForm");
        EXPECT_EQ(form->Caption(), L"Kestrune");
        EXPECT_EQ(form->Width(), 800);
        EXPECT_EQ(form->Height(), 600);
        EXPECT_EQ(static_cast<int>(form->BorderStyle()), 5);
        ASSERT_NE(form->Icon(), nullptr);
        EXPECT_FALSE(form->Icon()->Empty());
        EXPECT_EQ(form->DeskSection(), L"KestruneForm");
        EXPECT_TRUE(form->AutoSave());
        EXPECT_TRUE(form->SaveStateNecessary());
        // The control fills the window.
        TKestruneControl* w = s.Wrapper();
        EXPECT_EQ(w->Parent(), form);
        EXPECT_EQ(w->Align(), System::alClient);
        EXPECT_EQ(w->Width(), 800);
        EXPECT_EQ(w->Height(), 600);
    }
}

struct MenuCase {
    const char* name;
    std::vector<std::wstring> bar;
    int index;   // where "Kestrune" goes; -1: nothing is added
};

TEST(Registration, TheMenuGoesRightAfterTheRunMenu)
{
    const MenuCase cases[] = {
        {"AfterRunMenu", {L"A", L"B", L"RunMenu", L"C", L"D"}, 3},
        {"NoRunMenuBeforeTheLast", {L"A", L"B", L"C", L"D", L"E"}, 4},
        {"RunMenuLast", {L"A", L"B", L"RunMenu"}, 3},
        {"OtherLetterCaseIsNotTheRunMenu", {L"A", L"runmenu", L"C", L"D", L"E"}, 4},
        {"AfterTheFirstOfTwoRunMenus", {L"A", L"RunMenu", L"B", L"RunMenu", L"C"}, 2},
        {"RunMenuFirst", {L"RunMenu", L"A"}, 1},
        {"OneMenu", {L"A"}, 0},
        {"EmptyMenuBar", {}, 0},
        {"KestruneMenuExists", {L"A", L"RunMenu", L"Kestrune", L"C"}, -1},
    };
    for (auto& build : BuiltPackages()) {
        for (const MenuCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            IdeSetup setup;
            setup.menu = c.bar;
            setup.control.initialEnabled = VARIANT_TRUE;
            Session s(build, setup);
            s.Initialize();
            s.Register();
            std::vector<std::wstring> expected = c.bar;
            if (c.index >= 0)
                expected.insert(expected.begin() + c.index, L"Kestrune");
            EXPECT_EQ(s.Menu->TopLevelCaptions(), expected);
            if (c.index < 0) {
                // No menu of its own: the existing one is untouched, and the
                // Enabled state has no check mark to follow.
                EXPECT_EQ(s.KestruneMenu()->Count(), 0);
                EXPECT_EQ(s.ItemsBoundToPackage(), 0);
                EXPECT_EQ(s.PropertyChanged(L"Enabled"), S_OK);
                EXPECT_THAT(JournalWith({L"TCustomImageList.AddIcon", L"NamedImageServices."}), IsEmpty());
            }
            RadStandIn::ClearJournal();
            s.Finalize();
            EXPECT_EQ(s.Menu->TopLevelCaptions(), c.bar);
            EXPECT_EQ(Count(JournalWith({L"TMenuItem.Remove"}), L""), c.index < 0 ? 0u : 1u);
            s.Unload();
            EXPECT_EQ(s.ItemsBoundToPackage(), 0);
        }
    }
}

struct EnabledCase {
    const char* name;
    Control::GetEnabledReply reply;
    VARIANT_BOOL initial;
    VARIANT_BOOL value;        // written by get_Enabled with GetEnabledReply::Value
    bool ignorePut;
    bool checkedAtCreation;
    const wchar_t* put;        // what the click passes to put_Enabled
    bool checkedAfterClick;
};

TEST(Registration, TheEnabledCheckMarkFollowsTheControl)
{
    const EnabledCase cases[] = {
        {"Disabled", Control::GetEnabledReply::State, VARIANT_FALSE, 0, false, false, L"put_Enabled -1", true},
        {"Enabled", Control::GetEnabledReply::State, VARIANT_TRUE, 0, false, true, L"put_Enabled 0", false},
        {"ReportsOne", Control::GetEnabledReply::Value, VARIANT_FALSE, 1, true, true, L"put_Enabled 0", true},
        {"IgnoresPut", Control::GetEnabledReply::State, VARIANT_FALSE, 0, true, false, L"put_Enabled -1", false},
        {"ReadFails", Control::GetEnabledReply::FailWithoutWrite, VARIANT_TRUE, 0, false, false, L"put_Enabled -1",
         false},
    };
    for (auto& build : BuiltPackages()) {
        for (const EnabledCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            IdeSetup setup;
            setup.control.getEnabled = c.reply;
            setup.control.initialEnabled = c.initial;
            setup.control.enabledValue = c.value;
            setup.control.ignorePutEnabled = c.ignorePut;
            Session s(build, setup);
            s.Initialize();
            s.Register();
            System::TMenuItem* enabled = s.SubItem(L"Enabled");
            ASSERT_NE(enabled, nullptr);
            EXPECT_EQ(enabled->Checked(), c.checkedAtCreation);
            Control::ClearLog();
            enabled->Click();
            std::vector<std::wstring> calls = ControlCalls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0], L"get_Enabled");
            EXPECT_EQ(Count(calls, L"put_Enabled"), 1u);
            EXPECT_EQ(calls.size() > 1 ? calls[1] : L"", c.put);
            EXPECT_EQ(calls.back(), L"get_Enabled");
            EXPECT_EQ(enabled->Checked(), c.checkedAfterClick);
        }
    }
}

struct NameCase {
    const wchar_t* name;
    bool reads;
};

TEST(Registration, OnlyTheExactNameEnabledTouchesTheCheckMark)
{
    const NameCase cases[] = {
        {L"Enabled", true}, {L"enabled", false}, {L"ENABLED", false}, {L"Enabled ", false}, {L"", false},
        {L"Visible", false},
    };
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        Session s(build);
        s.Initialize();
        s.Register();
        System::TMenuItem* enabled = s.SubItem(L"Enabled");
        ASSERT_NE(enabled, nullptr);
        s.TheControl()->SetEnabled(VARIANT_TRUE);
        for (const NameCase& c : cases) {
            SCOPED_TRACE(Narrow(c.name));
            enabled->SetChecked(false);
            Control::ClearLog();
            EXPECT_EQ(s.PropertyChanged(c.name), S_OK);
            EXPECT_EQ(Count(ControlCalls(), L"get_Enabled"), c.reads ? 1u : 0u);
            EXPECT_EQ(enabled->Checked(), c.reads);
        }
    }
}

struct FailCase {
    const char* name;
    std::function<void(IdeSetup&)> setup;
    bool formLeft;     // the steps before the failing one were done
    bool menuLeft;
};

// Register stops at the failing step and the exception reaches the IDE; the
// finalisation after it takes down what was done and touches nothing else
// (the other package's notifier at index 0 stays).
TEST(Registration, RegisterFailingAtEachStepAndTheFinalisationAfterIt)
{
    const FailCase cases[] = {
        {"ControlClassMissing", [](IdeSetup& s) { s.control.registerClass = false; }, false, false},
        {"NoControlInterface", [](IdeSetup& s) { s.control.controlInterface = false; }, false, false},
        {"NoAutomationObject", [](IdeSetup& s) { s.control.automation = false; }, false, false},
        {"NoMainMenuService", [](IdeSetup& s) { s.mainMenuService = false; }, true, false},
        {"NoDebuggerService", [](IdeSetup& s) { s.debugger = false; }, true, true},
    };
    for (auto& build : BuiltPackages()) {
        for (const FailCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            IdeSetup setup;
            c.setup(setup);
            Session s(build, setup);
            s.Initialize();
            void* unknown = nullptr;
            ASSERT_EQ(RadTestIde::QueryInterfaceOf(s.Instance(), IID_IUnknown, &unknown), S_OK);
            RadTestIde::ReleaseOf(unknown);
            RadStandIn::ClearJournal();
            EXPECT_ANY_THROW(s.Register());
            auto calls = IdeCalls();
            EXPECT_EQ(Count(calls, L"DebuggerServices.AddNotifier"), 0u);
            EXPECT_EQ(s.Form() != nullptr, c.formLeft);
            EXPECT_EQ(s.About.Entries().size(), c.formLeft ? 1u : 0u);
            EXPECT_EQ(s.Ide.FieldAddresses().size(), c.formLeft ? 1u : 0u);
            EXPECT_EQ(s.KestruneMenu() != nullptr, c.menuLeft);
            if (!c.formLeft) {
                // Nothing of the half-built window is left, and the extension
                // object does not hold on to it.
                EXPECT_TRUE(Control::Instances().empty());
                EXPECT_EQ(s.Instance()->GetKestruneControl(), nullptr);
                EXPECT_EQ(CountOf(unknown), 2);
                EXPECT_THAT(JournalWith({L"AboutBoxServices.", L"RegisterDesktopFormClass"}), IsEmpty());
            }

            RadStandIn::ClearJournal();
            EXPECT_NO_THROW(s.Finalize());
            EXPECT_EQ(Count(IdeCalls(), L"DebuggerServices.RemoveNotifier"), 0u);
            EXPECT_EQ(CountOf(unknown), 1);
            s.Unload();
            ExpectNothingOfThePackageLeft(s, 1);
            EXPECT_NE(s.Ide.Debugger().Notifier(0), nullptr);
            EXPECT_EQ(s.About.Object().RefCount(), 1);
            EXPECT_EQ(s.Menu->Object().RefCount(), 1);
        }
    }
}

struct OptionalCase {
    const char* name;
    std::function<void(IdeSetup&)> setup;
    bool aboutEntry, splashLine, fieldAddress;
};

// Services an IDE may lack: the package registers without them and its
// finalisation makes no call to remove what it never added.
TEST(Registration, WithoutOptionalServices)
{
    const OptionalCase cases[] = {
        {"NoAboutBox", [](IdeSetup& s) { s.aboutBox = false; }, false, true, true},
        {"SplashScreenGone", [](IdeSetup& s) { s.splashScreen = false; }, true, false, true},
        {"NoFieldAddressFunctions", [](IdeSetup& s) { s.fieldAddressFunctions = false; }, true, true, false},
        {"NoNamedImageService", [](IdeSetup& s) { s.namedImageService = false; }, true, true, true},
    };
    for (auto& build : BuiltPackages()) {
        for (const OptionalCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            IdeSetup setup;
            c.setup(setup);
            Session s(build, setup);
            s.Initialize();
            RadStandIn::ClearJournal();
            s.Register();
            auto calls = IdeCalls();
            EXPECT_EQ(Count(calls, L"AboutBoxServices.AddPluginInfo"), c.aboutEntry ? 1u : 0u);
            EXPECT_EQ(Count(calls, L"SplashScreenServices.AddPluginBitmap"), c.splashLine ? 1u : 0u);
            EXPECT_EQ(Count(calls, L"RegisterFieldAddress"), c.fieldAddress ? 1u : 0u);
            EXPECT_EQ(Count(calls, L"RegisterDesktopFormClass"), 1u);
            EXPECT_EQ(Count(calls, L"DebuggerServices.AddNotifier"), 1u);
            // Without the named-image service the images go to the image list.
            const bool named = FindBuild(build)->namedImages && setup.namedImageService;
            EXPECT_EQ(Count(calls, L"NamedImageServices.AddImage"), named ? 2u : 0u);
            EXPECT_EQ(Count(calls, L"TCustomImageList.AddIcon"), named ? 0u : 2u);
            ASSERT_NE(s.SubItem(L"Options"), nullptr);
            EXPECT_EQ(s.SubItem(L"Options")->ImageIndex(), named ? 201 : 8);

            RadStandIn::ClearJournal();
            EXPECT_NO_THROW(s.Finalize());
            calls = IdeCalls();
            EXPECT_EQ(Count(calls, L"AboutBoxServices.RemovePluginInfo"), c.aboutEntry ? 1u : 0u);
            EXPECT_EQ(Count(calls, L"UnregisterFieldAddress"), c.fieldAddress ? 1u : 0u);
            EXPECT_EQ(Count(calls, L"DebuggerServices.RemoveNotifier 1"), 1u);
            s.Unload();
            EXPECT_TRUE(s.About.Entries().empty());
            EXPECT_EQ(s.ItemsBoundToPackage(), 0);
        }
    }
}

struct GoneCase {
    const char* name;
    std::function<void(Session&)> take;   // what fails at finalisation
    const std::type_info* raised;         // what the finalisation passes on
    bool notifierKept;       // by the IDE after the unload: the finalisation could not remove it
};

// A service the IDE no longer answers at finalisation, or one whose call
// raises, stops only its own step: the window, the menu (whose handlers point
// into the package), the about-box entry and the units after this one are
// still taken down, and the finalisation then passes the failure on.
TEST(Registration, FinalisationWithoutAServiceStillTakesTheRestDown)
{
    const GoneCase cases[] = {
        {"MainMenuService", [](Session& s) { s.Ide.RemoveService(ToolsAPI::IID_INTAServices40); },
         &typeid(System::EIntfCastError), false},
        {"DebuggerService", [](Session& s) { s.Ide.RemoveService(ToolsAPI::IID_IOTADebuggerServices); },
         &typeid(System::EIntfCastError), true},
        {"RemoveNotifierRaises", [](Session& s) { s.Ide.Debugger().RaiseOnRemoveNotifier = true; },
         &typeid(System::Exception), true},
    };
    for (auto& build : BuiltPackages()) {
        for (const GoneCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            Session s(build, IdeSetup(), c.notifierKept ? OwnCopy(build, c.name) : L"");
            s.Initialize();
            s.Register();
            c.take(s);
            RadStandIn::ClearJournal();
            try {
                s.Finalize();
                ADD_FAILURE() << "the finalisation raised nothing";
            } catch (const System::Exception& e) {
                EXPECT_STREQ(typeid(e).name(), c.raised->name());
            }
            EXPECT_EQ(s.Instance(), nullptr);
            EXPECT_THAT(JournalWith({L"unit finalization"}), ElementsAre(
                L"unit finalization KestrunePackageMain", L"unit finalization KestruneForm",
                L"unit finalization KestruneExtension", L"unit finalization KestruneExtensionInterfaces",
                L"unit finalization KestruneLibrary_TLB"));
            ExpectNothingOfThePackageLeft(s, c.notifierKept ? 2 : 1);
            s.Unload();
            ExpectKeptNotifierInert(s, c.notifierKept);
        }
    }
}

const std::vector<std::wstring> kUnitsFinalised = {
    L"unit finalization KestrunePackageMain", L"unit finalization KestruneForm",
    L"unit finalization KestruneExtension", L"unit finalization KestruneExtensionInterfaces",
    L"unit finalization KestruneLibrary_TLB"};

struct NilCase {
    const char* name;
    std::function<void(Session&)> take;   // what the IDE stops giving
    bool atRegister;        // else after a whole Register, before the finalisation
    bool registerRaises;
    bool menuLeft;          // after Register
    bool finaliseRaises;
    bool notifierKept;      // by the IDE after the unload: the finalisation could not remove it
};

void NoIdeServices(Session&)
{
    BorlandIDEServices = nullptr;
}

// Without IDE services (as while the IDE shuts down), or with a service that
// answers nil, the package raises where it would otherwise call through nil,
// which nothing catches. The finalisation still runs every step and takes
// down whatever it can reach. No menu item the package made is left over:
// one that never reached the menu is freed too.
TEST(Registration, NilIdeServicesRaiseInsteadOfBeingCalled)
{
    const NilCase cases[] = {
        {"NoIdeServicesAtRegister", NoIdeServices, true, true, false, false, false},
        {"NoMainMenuAtRegister", [](Session& s) { s.Menu->MainMenuAnswersNil = true; }, true, true, false, false,
         false},
        {"NoImageListAtRegister",
         [](Session& s) {
             s.Menu->ImageListAnswersNil = true;
             s.Ide.RemoveService(ToolsAPI::IID_INTAServices);   // every build asks the image list
         },
         true, true, false, false, false},
        // The first image is made; the list is gone when the second is asked
        // for, so only the "Options" item is left to be freed.
        {"NoImageListForTheSecondImage",
         [](Session& s) {
             s.Menu->WhenImageListAsked = [&s, asked = 0]() mutable { s.Menu->ImageListAnswersNil = ++asked > 1; };
             s.Ide.RemoveService(ToolsAPI::IID_INTAServices);
         },
         true, true, false, false, false},
        {"IdeServicesGoneBeforeTheNotifier",
         [](Session& s) { s.Menu->WhenMainMenuAsked = [] { BorlandIDEServices = nullptr; }; }, true, true, true, true,
         false},
        {"NoIdeServicesAtFinalisation", NoIdeServices, false, false, true, true, true},
        {"NoMainMenuAtFinalisation", [](Session& s) { s.Menu->MainMenuAnswersNil = true; }, false, false, true, true,
         false},
    };
    for (auto& build : BuiltPackages()) {
        for (const NilCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            Session s(build, IdeSetup(), c.notifierKept ? OwnCopy(build, c.name) : L"");
            s.Initialize();
            const int menuItems = RadStandIn::LiveMenuItems();
            if (c.atRegister)
                c.take(s);
            if (c.registerRaises)
                EXPECT_THROW(s.Register(), System::EAccessViolation);
            else
                EXPECT_NO_THROW(s.Register());
            EXPECT_EQ(s.KestruneMenu() != nullptr, c.menuLeft);
            EXPECT_EQ(RadStandIn::LiveMenuItems() - menuItems, c.menuLeft ? 6 : 0);
            EXPECT_EQ(Count(IdeCalls(), L"DebuggerServices.AddNotifier"), c.registerRaises ? 0u : 1u);
            if (!c.atRegister)
                c.take(s);

            RadStandIn::ClearJournal();
            if (c.finaliseRaises)
                EXPECT_THROW(s.Finalize(), System::EAccessViolation);
            else
                EXPECT_NO_THROW(s.Finalize());
            EXPECT_THAT(JournalWith({L"unit finalization"}), ElementsAreArray(kUnitsFinalised));
            s.Unload();
            EXPECT_EQ(RadStandIn::LiveMenuItems(), menuItems);
            ExpectNothingOfThePackageLeft(s, c.notifierKept ? 2 : 1);
            ExpectKeptNotifierInert(s, c.notifierKept);
        }
    }
}

// A second Register adds nothing a second time: no window, about-box entry,
// splash line, menu or debugger notifier. The finalisation then removes the
// one notifier, and nothing of the package is left.
TEST(Registration, ASecondRegisterAddsNothingTwice)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        Session s(build);
        s.Initialize();
        s.Register();
        RadStandIn::ClearJournal();
        s.Register();
        auto calls = IdeCalls();
        EXPECT_EQ(Count(calls, L"TOleControl.CreateInstance"), 0u);
        EXPECT_EQ(Count(calls, QI(kIidAboutBox)), 0u);
        EXPECT_EQ(Count(calls, L"AboutBoxServices."), 0u);
        EXPECT_EQ(Count(calls, L"SplashScreenServices."), 0u);
        EXPECT_EQ(Count(calls, L"TMenuItem.Insert"), 0u);
        EXPECT_EQ(Count(calls, QI(kIidDebugger)), 0u);
        EXPECT_EQ(Count(calls, L"DebuggerServices."), 0u);
        EXPECT_EQ(Control::Instances().size(), 1u);
        EXPECT_EQ(s.About.Entries().size(), 1u);
        EXPECT_EQ(s.Splash.Lines().size(), 1u);
        EXPECT_EQ(s.Ide.Debugger().LiveCount(), 2);
        std::vector<std::wstring> bar = kIdeMenu;
        bar.insert(bar.begin() + 6, L"Kestrune");
        EXPECT_EQ(s.Menu->TopLevelCaptions(), bar);

        RadStandIn::ClearJournal();
        EXPECT_NO_THROW(s.Finalize());
        EXPECT_THAT(JournalWith({L"DebuggerServices.RemoveNotifier"}), ElementsAre(L"DebuggerServices.RemoveNotifier 1"));
        s.Unload();
        ExpectNothingOfThePackageLeft(s, 1);
    }
}

// The IDE frees the tool window while the package stays loaded. Nothing of
// the package reaches the freed window afterwards: the menu items do
// nothing, the host methods answer E_UNEXPECTED, the end of a debugged
// process does nothing, and the finalisation does not free it again.
TEST(Registration, AToolWindowFreedByTheIdeIsNeverReachedAgain)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        IdeSetup setup;
        setup.control.initialEnabled = VARIANT_TRUE;
        Session s(build, setup);
        s.Initialize();
        s.Register();
        System::TDockableForm* form = s.Form();
        ASSERT_NE(form, nullptr);
        void* host = nullptr;
        ASSERT_EQ(RadTestIde::QueryInterfaceOf(s.Instance(), IID_IKestruneAxControlHost, &host), S_OK);
        System::TMenuItem* enabled = s.SubItem(L"Enabled");
        ASSERT_NE(enabled, nullptr);
        ASSERT_TRUE(enabled->Checked());
        ASSERT_EQ(s.Ide.FieldAddresses().size(), 1u);
        auto* field = static_cast<void**>(const_cast<void*>(s.Ide.FieldAddresses().begin()->first));

        delete form;
        // The registered variable no longer names it (else the finalisation
        // would free it a second time, which is cleared here after the check).
        EXPECT_EQ(*field, nullptr);
        *field = nullptr;
        EXPECT_TRUE(Control::Instances().empty());
        EXPECT_EQ(s.Instance()->GetKestruneControl(), nullptr);
        EXPECT_EQ(s.ItemsBoundToPackage(), 0);

        RadStandIn::ClearJournal();
        for (const wchar_t* caption : {L"Kestrune Window", L"Options", L"Enabled", L"Visit Home Page"}) {
            SCOPED_TRACE(Narrow(caption));
            ASSERT_NE(s.SubItem(caption), nullptr);
            s.SubItem(caption)->Click();
        }
        EXPECT_EQ(CallSlot<HRESULT>(host, 4), static_cast<HRESULT>(0x8000FFFF));   // ShowToolWindow
        BSTR name = SysAllocString(L"Enabled");
        EXPECT_EQ((CallSlot<HRESULT, BSTR>(host, 5, name)), static_cast<HRESULT>(0x8000FFFF));   // PropertyChanged
        SysFreeString(name);
        s.Ide.Debugger().FireProcessDestroyed();
        EXPECT_TRUE(enabled->Checked());
        EXPECT_THAT(JournalWith({L"TCustomForm.", L"TControl.", L"TWinControl.", L"control: "}), IsEmpty());
        RadTestIde::ReleaseOf(host);

        RadStandIn::ClearJournal();
        EXPECT_NO_THROW(s.Finalize());
        EXPECT_THAT(JournalWith({L"DebuggerServices.RemoveNotifier", L"TMenuItem.Remove",
                                 L"AboutBoxServices.RemovePluginInfo"}),
                    ElementsAre(L"DebuggerServices.RemoveNotifier 1", L"TMenuItem.Remove  Kestrune",
                                L"AboutBoxServices.RemovePluginInfo 3"));
        s.Unload();
        ExpectNothingOfThePackageLeft(s, 1);
    }
}

// After the IDE freed the tool window, its desktop makes a new one through
// the registered class and stores it through the registered field address.
// The menu works again, on the new window, which the finalisation frees.
// The "Enabled" mark, set by a click on the first window's control, shows
// the new control's state from the start, and the next click turns both.
TEST(Registration, AToolWindowTheDesktopMakesAgainHasAWorkingMenu)
{
    // The state each control starts in; the click before the delete turns
    // the first one over, so the mark is then the opposite of the new one's.
    for (VARIANT_BOOL initial : {VARIANT_FALSE, VARIANT_TRUE}) {
        for (auto& build : BuiltPackages()) {
            SCOPED_TRACE(Narrow(build) + (initial ? " StartsEnabled" : " StartsDisabled"));
            IdeSetup setup;
            setup.control.initialEnabled = initial;
            Session s(build, setup);
            s.Initialize();
            s.Register();
            ASSERT_EQ(s.Ide.FieldAddresses().size(), 1u);
            auto* field =
                static_cast<System::TCustomForm**>(const_cast<void*>(s.Ide.FieldAddresses().begin()->first));
            auto classes = RadStandIn::DesktopFormClasses();
            ASSERT_EQ(classes.size(), 1u);
            System::TMenuItem* enabled = s.SubItem(L"Enabled");
            ASSERT_NE(enabled, nullptr);
            ASSERT_NE(s.TheControl(), nullptr);
            enabled->Click();
            EXPECT_EQ(s.TheControl()->Enabled(), initial ? VARIANT_FALSE : VARIANT_TRUE);
            EXPECT_EQ(enabled->Checked(), !initial);
            delete s.Form();
            EXPECT_EQ(*field, nullptr);

            System::TCustomForm* made = classes[0].FormClass->Create(nullptr);
            *field = made;
            ASSERT_EQ(static_cast<System::TCustomForm*>(s.Form()), made);
            EXPECT_EQ(s.ItemsBoundToPackage(), 4);
            Control::Control* control = s.TheControl();
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->Enabled(), initial);
            EXPECT_EQ(enabled->Checked(), initial != VARIANT_FALSE);
            ASSERT_NE(s.SubItem(L"Kestrune Window"), nullptr);
            s.SubItem(L"Kestrune Window")->Click();
            EXPECT_TRUE(made->Visible());
            Control::ClearLog();
            s.SubItem(L"Options")->Click();
            s.SubItem(L"Visit Home Page")->Click();
            EXPECT_THAT(ControlCalls(), ElementsAre(L"ShowOptions", L"VisitHomePage"));
            enabled->Click();
            EXPECT_EQ(control->Enabled(), initial ? VARIANT_FALSE : VARIANT_TRUE);
            EXPECT_EQ(enabled->Checked(), !initial);

            RadStandIn::ClearJournal();
            EXPECT_NO_THROW(s.Finalize());
            EXPECT_EQ(Count(IdeCalls(), L"control: Destroyed"), 1u);
            s.Unload();
            ExpectNothingOfThePackageLeft(s, 1);
        }
    }
}

// A process that ends while the package is loaded unloads it without its
// finalisation. Its module's detach code must then release nothing of the
// IDE's: the package holds the about-box service from Register on.
TEST(Registration, AnUnloadWithoutFinalisationReleasesNothingOfTheIde)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        Session s(build);
        s.Initialize();
        s.Register();
        // The window and its control go first: the control would otherwise
        // outlive the package's code it calls.
        delete s.Form();
        ASSERT_EQ(s.About.Object().RefCount(), 2);
        s.Loader->UnloadWithoutFinalize();
        EXPECT_EQ(s.About.Object().RefCount(), 2);
        EXPECT_EQ(s.Ide.Debugger().Object().RefCount(), 1);
        EXPECT_EQ(s.Menu->Object().RefCount(), 1);
    }
}

// --- The version title ---------------------------------------------------------
// The package's own Windows calls, watched and steered through its imports.

struct VersionHooks {
    static inline std::vector<DWORD> capacities;
    static inline std::wstring fakePath;      // empty: the module's real name
    static inline std::vector<std::wstring> versionFiles;
    static inline bool noVersionInfo = false;
    static inline bool shortBlock = false;
    static inline DWORD fileVersionMS = 0, fileVersionLS = 0;
    static inline bool patchVersion = false;

    static void Reset()
    {
        capacities.clear();
        fakePath.clear();
        versionFiles.clear();
        noVersionInfo = shortBlock = patchVersion = false;
    }
    static DWORD WINAPI ModuleFileName(HMODULE module, LPWSTR buffer, DWORD capacity)
    {
        capacities.push_back(capacity);
        if (fakePath.empty())
            return GetModuleFileNameW(module, buffer, capacity);
        // As Windows XP (and wine) do it: a name cut short has no NUL.
        DWORD n = static_cast<DWORD>(fakePath.size());
        if (n < capacity) {
            wmemcpy(buffer, fakePath.data(), n);
            buffer[n] = 0;
            return n;
        }
        wmemcpy(buffer, fakePath.data(), capacity);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return capacity;
    }
    static DWORD WINAPI VersionInfoSize(LPCWSTR file, LPDWORD handle)
    {
        versionFiles.push_back(file);
        if (noVersionInfo)
            return 0;
        return GetFileVersionInfoSizeW(file, handle);
    }
    static BOOL WINAPI QueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* out, PUINT length)
    {
        BOOL ok = VerQueryValueW(block, subBlock, out, length);
        if (ok && patchVersion) {
            auto* fixed = static_cast<VS_FIXEDFILEINFO*>(*out);
            fixed->dwFileVersionMS = fileVersionMS;
            fixed->dwFileVersionLS = fileVersionLS;
        }
        if (ok && shortBlock)
            *length = sizeof(VS_FIXEDFILEINFO) - 4;
        return ok;
    }
};

// Loads, hooks the version calls, initialises and registers; answers the
// about-box title.
std::wstring TitleWith(const std::wstring& build, const std::wstring& path = L"")
{
    Session s(build, IdeSetup(), path);
    {
        RadTestIde::ImportHook a(s.Module(), "KERNEL32.dll", "GetModuleFileNameW",
                                 reinterpret_cast<void*>(&VersionHooks::ModuleFileName));
        RadTestIde::ImportHook b(s.Module(), "VERSION.dll", "GetFileVersionInfoSizeW",
                                 reinterpret_cast<void*>(&VersionHooks::VersionInfoSize));
        RadTestIde::ImportHook c(s.Module(), "VERSION.dll", "VerQueryValueW",
                                 reinterpret_cast<void*>(&VersionHooks::QueryValue));
        s.Initialize();
    }
    s.Register();
    std::wstring title = s.About.Entries().empty() ? L"(none)" : s.About.Entries().begin()->second.Title;
    EXPECT_EQ(s.Splash.Lines().empty() ? L"(none)" : s.Splash.Lines()[0].Title, title);
    return title;
}

struct VersionCase {
    const char* name;
    DWORD ms, ls;
    const wchar_t* title;
};

TEST(VersionTitle, FourUnsignedNumbersFromTheModulesOwnVersion)
{
    const VersionCase cases[] = {
        {"AllAtTheTop", 0xFFFFFFFF, 0xFFFFFFFF, L"Kestrune 65535.65535.65535.65535"},
        {"Mixed", 0xFFFF0000, 0x0000FFFF, L"Kestrune 65535.0.0.65535"},
        {"Example", 0x00030001, 0x0000000C, L"Kestrune 3.1.0.12"},
        {"HighBitOfEachHalf", 0x80008000, 0x80000001, L"Kestrune 32768.32768.32768.1"},
    };
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        VersionHooks::Reset();
        EXPECT_EQ(TitleWith(build), ReleaseTitle());
        for (const VersionCase& c : cases) {
            SCOPED_TRACE(c.name);
            VersionHooks::Reset();
            VersionHooks::patchVersion = true;
            VersionHooks::fileVersionMS = c.ms;
            VersionHooks::fileVersionLS = c.ls;
            EXPECT_EQ(TitleWith(build), c.title);
        }
        // Unreadable version information: zeros, not whatever was in memory.
        VersionHooks::Reset();
        VersionHooks::noVersionInfo = true;
        EXPECT_EQ(TitleWith(build), L"Kestrune 0.0.0.0");
        VersionHooks::Reset();
        VersionHooks::shortBlock = true;
        EXPECT_EQ(TitleWith(build), L"Kestrune 0.0.0.0");
    }
}

// A copy of the build whose full path has exactly length characters.
class CopyAtPathLength {
public:
    CopyAtPathLength(const std::wstring& build, size_t length)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring dir = std::wstring(temp) + L"kreg" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir.c_str(), nullptr);
        FDirs.push_back(dir);
        const std::wstring file = L"\\" + build + L".bpl";
        if (dir.size() + file.size() + 2 > length)
            throw std::runtime_error("temporary directory too long");
        size_t remaining = length - dir.size() - file.size();
        while (remaining > 0) {
            // Components of at most 100 characters; the last one takes the rest
            // (at least two: backslash and a letter).
            size_t take = remaining > 102 ? 101 : remaining;
            dir += L"\\" + std::wstring(take - 1, L'p');
            remaining -= take;
            CreateDirectoryW(dir.c_str(), nullptr);
            FDirs.push_back(dir);
        }
        Path = dir + file;
        if (!CopyFileW((ExeDirectory() + build + L".bpl").c_str(), Path.c_str(), FALSE))
            throw std::runtime_error("cannot copy the package");
    }
    ~CopyAtPathLength()
    {
        DeleteFileW(Path.c_str());
        for (auto it = FDirs.rbegin(); it != FDirs.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }
    std::wstring Path;
private:
    std::vector<std::wstring> FDirs;
};

struct PathCase {
    const char* name;
    size_t length;
    bool real;              // a module really there (else a name Windows reports)
    std::vector<DWORD> capacities;
};

TEST(VersionTitle, TheModulesPathIsReadWholeAsTheBufferGrows)
{
    const PathCase cases[] = {
        {"Real257", 257, true, {2, 258}},
        {"Real258", 258, true, {2, 258, 514}},
        {"Reported300", 300, false, {2, 258, 514}},
        {"Reported513", 513, false, {2, 258, 514}},
        {"Reported514", 514, false, {2, 258, 514, 770}},
        {"Reported1", 1, false, {2}},
    };
    for (auto& build : BuiltPackages()) {
        for (const PathCase& c : cases) {
            SCOPED_TRACE(Narrow(build) + " " + c.name);
            VersionHooks::Reset();
            std::wstring title;
            std::wstring expectedName;
            if (c.real) {
                CopyAtPathLength copy(build, c.length);
                ASSERT_EQ(copy.Path.size(), c.length);
                expectedName = copy.Path;
                title = TitleWith(build, copy.Path);
                EXPECT_EQ(title, ReleaseTitle());
            } else {
                VersionHooks::fakePath =
                    c.length < 3 ? std::wstring(c.length, L'x') : L"C:\\" + std::wstring(c.length - 3, L'x');
                expectedName = VersionHooks::fakePath;
                title = TitleWith(build);
                EXPECT_EQ(title, L"Kestrune 0.0.0.0");
            }
            EXPECT_EQ(VersionHooks::capacities, c.capacities);
            ASSERT_EQ(VersionHooks::versionFiles.size(), 1u);
            EXPECT_EQ(VersionHooks::versionFiles[0].size(), expectedName.size());
            EXPECT_EQ(VersionHooks::versionFiles[0], expectedName);
        }
    }
}

TEST(VersionTitle, AModuleNameThatNeverFitsStopsAtTheLongestPath)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        VersionHooks::Reset();
        VersionHooks::fakePath = L"C:\\" + std::wstring(40000, L'x');
        EXPECT_EQ(TitleWith(build), L"Kestrune 0.0.0.0");
        ASSERT_FALSE(VersionHooks::capacities.empty());
        EXPECT_EQ(VersionHooks::capacities.back(), 32768u);
        ASSERT_EQ(VersionHooks::versionFiles.size(), 1u);
        EXPECT_EQ(VersionHooks::versionFiles[0].size(), 32768u);
    }
}

// --- Resources of the module ---------------------------------------------------

std::wstring ResourceText(HMODULE module, const wchar_t* name)
{
    HRSRC r = FindResourceW(module, name, RT_RCDATA);
    if (!r)
        return L"(missing)";
    auto* p = static_cast<const wchar_t*>(LockResource(LoadResource(module, r)));
    return std::wstring(p, SizeofResource(module, r) / sizeof(wchar_t));
}

struct GroupIconEntry {
    int width, bits;
};

std::vector<GroupIconEntry> GroupIcon(HMODULE module, const wchar_t* name)
{
    std::vector<GroupIconEntry> r;
    HRSRC res = FindResourceW(module, name, RT_GROUP_ICON);
    if (!res)
        return r;
    auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    WORD count = *reinterpret_cast<const WORD*>(p + 4);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = p + 6 + 14 * i;
        r.push_back({e[0] == 0 ? 256 : e[0], *reinterpret_cast<const WORD*>(e + 6)});
    }
    return r;
}

TEST(Resources, EveryBuildCarriesTheSameImagesAndItsOwnOptions)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        HMODULE m = LoadLibraryExW((ExeDirectory() + build + L".bpl").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ResourceText(m, L"DESCRIPTION"), std::wstring(L"Kestrune") + L'\0');
        EXPECT_EQ(ResourceText(m, L"PACKAGEOPTIONS"),
                  std::wstring(L"DesignOnly") + L'\0' + FindBuild(build)->requires + L'\0');

        HRSRC bmp = FindResourceW(m, L"SPLASH_BMP", RT_BITMAP);
        ASSERT_NE(bmp, nullptr);
        auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(m, bmp)));
        EXPECT_EQ(info->biWidth, 32);
        EXPECT_EQ(info->biHeight, 32);
        EXPECT_EQ(info->biBitCount, 8);

        for (const wchar_t* name : {L"KESTRUNE_ICON", L"KESTRUNE_32x32_16BIT_ICON"}) {
            SCOPED_TRACE(Narrow(name));
            auto entries = GroupIcon(m, name);
            EXPECT_EQ(entries.size(), 8u);
            for (int size : {16, 32, 48})
                for (int bits : {24, 32}) {
                    bool found = false;
                    for (auto& e : entries)
                        found |= e.width == size && e.bits == bits;
                    EXPECT_TRUE(found) << size << " px " << bits << " bit";
                }
        }
        auto options = GroupIcon(m, L"OPTIONS_ICON");
        ASSERT_EQ(options.size(), 1u);
        EXPECT_EQ(options[0].width, 24);
        FreeLibrary(m);
    }
}

std::vector<std::string> ExportNames(HMODULE module)
{
    std::vector<std::string> r;
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress)
        return r;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        r.push_back(reinterpret_cast<const char*>(base + names[i]));
    return r;
}

TEST(Resources, EveryBuildExportsExactlyTheLoadersEntries)
{
    for (auto& build : BuiltPackages()) {
        SCOPED_TRACE(Narrow(build));
        Session s(build);
        EXPECT_THAT(ExportNames(s.Module()),
                    ElementsAre("@GetPackageInfoTable", "@Kestruneextension@KestruneExtensionInstance",
                                "@Kestrunepackagemain@Register$qqrv", "Finalize", "Initialize"));
    }
}

// The program itself has a bitmap and a version under the package's names,
// so the package reading either from the wrong module shows in the tests.
TEST(Resources, TheTestProgramCarriesDecoysOfItsOwn)
{
    HMODULE exe = GetModuleHandleW(nullptr);
    HBITMAP decoy = LoadBitmapW(exe, L"SPLASH_BMP");
    ASSERT_NE(decoy, nullptr);
    EXPECT_EQ(RadTestIde::BitmapSize(decoy), std::make_pair(16, 16));
    DeleteObject(decoy);
    wchar_t name[MAX_PATH];
    GetModuleFileNameW(exe, name, MAX_PATH);
    DWORD handle = 0;
    std::vector<BYTE> info(GetFileVersionInfoSizeW(name, &handle));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(name, 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00090008u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00070006u);
}

} // namespace
