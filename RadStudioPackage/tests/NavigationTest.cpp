// Opening a requested file at a line in a loaded package: where the name is
// resolved (absolute, the projects of the project group, the editor cache,
// the browsing directories on disk, the file dialog), how the module, editor
// and view are driven, and the lifetime of the editor cache.
#include "PackageHarness.h"

#include <RadStudio/Dialogs.hpp>
#include <RadTestIde/ModuleServices.h>

#include <gmock/gmock.h>

#include <climits>
#include <optional>

using namespace RadTests;
using RadTestIde::AddRefOf;
using RadTestIde::CallSlot;
using RadTestIde::QueryInterfaceOf;
using RadTestIde::ReleaseOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// {55A5E848-27FB-4880-8E7C-7F05A9802482}
const GUID kModuleServicesIid = {0x55A5E848, 0x27FB, 0x4880, {0x8E, 0x7C, 0x7F, 0x05, 0xA9, 0x80, 0x24, 0x82}};
// {4D460588-10A6-4CAD-87E7-5654266073F9}
const GUID kSourceEditorIid = {0x4D460588, 0x10A6, 0x4CAD, {0x87, 0xE7, 0x56, 0x54, 0x26, 0x60, 0x73, 0xF9}};
// {5D965803-8147-4D32-B8C5-712F6DDCF98E}: the build for registry version 11.0
const GUID kSourceEditorIid110 = {0x5D965803, 0x8147, 0x4D32, {0xB8, 0xC5, 0x71, 0x2F, 0x6D, 0xDC, 0xF9, 0x8E}};
// {F17A7BCF-E07D-11D1-AB0B-00C04FB16FB3}
const GUID kNotifierIid = {0xF17A7BCF, 0xE07D, 0x11D1, {0xAB, 0x0B, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {0E3B9D7B-E119-11D1-AB0C-00C04FB16FB3}
const GUID kEditorNotifierIid = {0x0E3B9D7B, 0xE119, 0x11D1, {0xAB, 0x0C, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};
// {34B2E2D8-E36F-11D1-AB0E-00C04FB16FB3}
const GUID kDebuggerNotifierIid = {0x34B2E2D8, 0xE36F, 0x11D1, {0xAB, 0x0E, 0x00, 0xC0, 0x4F, 0xB1, 0x6F, 0xB3}};

// The code the host returns when a request fails inside the package.
const HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);

LONG CountOf(void* intf)
{
    // Returns the count as it stood before the call, leaving it unchanged: AddRef adds one and
    // Release takes it off again.
    AddRefOf(intf);
    return static_cast<LONG>(ReleaseOf(intf));
}

const std::vector<std::wstring> kIdeCalls = {L"ModuleServices.", L"ProjectGroup.", L"Project ", L"FileList ",
                                             L"ModuleInfo ", L"Module ", L"SourceEditor ", L"View",
                                             L"TOpenDialog."};

// What the dialog hook saw and does.
struct DialogScript {
    // Set: the dialog accepts and returns this path. Empty: the dialog is cancelled.
    std::optional<std::wstring> choose;   // nullopt: the user cancels
    // The fields below record how many times the dialog ran and what it was given on its last run.
    int shown = 0;
    std::wstring fileName;
    System::TOpenOptions options = 0;
    System::TComponent* owner = nullptr;
};

class Navigation : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        if (HasFatalFailure())
            return;
        // A key ending in "11.0" selects the other source-editor identifier. The length check
        // keeps compare inside keys shorter than four characters.
        const bool build110 = Key().size() >= 4 && Key().compare(Key().size() - 4, 4, L"11.0") == 0;
        FModules = std::make_unique<RadTestIde::ModuleServices>(build110 ? kSourceEditorIid110 : kSourceEditorIid);
        FIde->AddService(kModuleServicesIid, FModules->Object());
        MakeBrowsingDirs();
        // The hook replaces the dialog's Execute: it records the call, then cancels or returns the
        // scripted path.
        System::TOpenDialog::SetExecuteHook([this](System::TOpenDialog& d) {
            FDialog.shown++;
            FDialog.fileName = d.FileName();
            FDialog.options = d.Options();
            FDialog.owner = d.Owner();
            if (!FDialog.choose)
                return false;
            d.SetFileName(*FDialog.choose);
            return true;
        });
    }
    void TearDown() override
    {
        System::TOpenDialog::SetExecuteHook(nullptr);
        PackageTest::TearDown();
        FModules.reset();
        // Paths are removed newest first, so files and inner directories go before the directories
        // that hold them. RemoveDirectoryW only removes empty directories.
        for (auto it = FMade.rbegin(); it != FMade.rend(); ++it)
            it->second ? (void)RemoveDirectoryW(it->first.c_str()) : (void)DeleteFileW(it->first.c_str());
        FMade.clear();
    }

    // Browsing directories on disk: Win32 list A, B, Inc\ ; Win64 list C.
    // both.h is in A, B and C; only64.h in C; inc.h in Inc; "dir.h" is a
    // directory in A.
    void MakeBrowsingDirs()
    {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // The root carries the process id, so two test processes running at once use different
        // directories.
        FRoot = std::wstring(tmp) + L"kestrune-nav-" + std::to_wstring(GetCurrentProcessId());
        Made(FRoot, true);
        // Directories are made before the files inside them. "A\\dir.h" is made after A, as a
        // directory that carries a header's name.
        for (auto d : {L"A", L"B", L"C", L"Inc", L"A\\dir.h"})
            Made(FRoot + L"\\" + d, true);
        for (auto f : {L"A\\both.h", L"B\\both.h", L"C\\both.h", L"C\\only64.h", L"Inc\\inc.h"})
            Made(FRoot + L"\\" + f, false);
        // The Win32 list ends in "Inc\\" with a trailing backslash. The Win64 list holds only C.
        WriteText(Key() + L"\\Library\\Win32", L"Browsing Path",
                  Sub(L"%R%\\A;%R%\\B;%R%\\Inc\\"));
        WriteText(Key() + L"\\Library\\Win64", L"Browsing Path", Sub(L"%R%\\C"));
    }
    void Made(const std::wstring& p, bool dir)
    {
        if (dir) {
            CreateDirectoryW(p.c_str(), nullptr);
        } else {
            // CREATE_ALWAYS leaves an empty file, and its handle is closed at once.
            HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
        // Each path is recorded in creation order, with whether it is a directory, for TearDown.
        FMade.emplace_back(p, dir);
    }
    // %R% stands for the scratch root.
    std::wstring Sub(std::wstring s) const
    {
        // Every "%R%" is replaced by the root. For example, "%R%\\A;%R%\\B" becomes root + "\\A;"
        // + root + "\\B".
        for (size_t p; (p = s.find(L"%R%")) != std::wstring::npos;)
            s.replace(p, 3, FRoot);
        return s;
    }

    // Loaded, initialised, with the tool window (the dialog's owner).
    void Start()
    {
        // The order matters: the package is loaded, the window made, and Init given that window,
        // which becomes the dialog's owner. Only then is the host queried and the journal cleared,
        // so tests see only the calls made by their requests.
        LoadAndInitialize();
        FForm = NewForm(L"Form1");
        Instance()->Init(FForm);
        FHost = Query(IID_IKestruneAxControlHost);
        RadStandIn::ClearJournal();
    }
    HRESULT Open(const std::wstring& name, LONG line)
    {
        // The length is passed explicitly, so an empty name is sent as an empty string rather than
        // null.
        BSTR b = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        // Slot 3 of the host interface opens a file at a line.
        HRESULT hr = CallSlot<HRESULT, BSTR, LONG>(FHost, 3, b, line);
        SysFreeString(b);
        return hr;
    }
    // A module with one source editor and one view.
    RadTestIde::SourceEditor& Openable(const std::wstring& path)
    {
        // One source editor with one view: enough for the module to be shown and the view
        // positioned.
        RadTestIde::SourceEditor& e = FModules->AddModule(path).AddSourceEditor();
        e.AddView();
        return e;
    }
    // The calls made on the IDE's objects, without the interface queries.
    std::vector<std::wstring> IdeCalls() const
    {
        std::vector<std::wstring> r;
        for (auto& line : JournalWith(kIdeCalls))
            if (line.find(L".QueryInterface ") == std::wstring::npos)
                r.push_back(line);
        return r;
    }
    // Only the paths handed to the module service.
    std::vector<std::wstring> Opened() const { return JournalWith({L"ModuleServices.OpenModule"}); }

    std::unique_ptr<RadTestIde::ModuleServices> FModules;
    DialogScript FDialog;
    TestForm* FForm = nullptr;
    void* FHost = nullptr;
    std::wstring FRoot;
    // Every scratch path made, with whether it is a directory, in creation order.
    std::vector<std::pair<std::wstring, bool>> FMade;
};

// --- the resolution order ----------------------------------------------------

// The files one project of the open group names: its file list (nullopt:
// it answers none) and its module-info entries.
struct ProjectFiles {
    std::optional<std::vector<std::wstring>> fileList;
    // A null entry makes the project answer a nil module-info object, which the search must skip.
    std::vector<std::optional<std::wstring>> moduleInfos;   // nullopt: a nil entry
};

struct ResolveRow {
    const char* name;
    std::wstring request;
    // Null: no project group is open. An empty vector: an open group without projects.
    std::optional<std::vector<ProjectFiles>> group;  // nullopt: no project group open
    std::optional<std::wstring> choose;              // the dialog's answer, when it is shown
    std::optional<std::wstring> opened;              // the path given to the module service (%R%: scratch)
    bool dialog;                                     // the dialog was shown
};

TEST_P(Navigation, ResolvesInTheOrderAbsoluteProjectsBrowsingDialog)
{
    // A file list entry that differs from "Unit1.pas" only in case, plus a module-info entry
    // elsewhere. The absolute rows show that neither is searched.
    const std::vector<ProjectFiles> unit1 = {
        {std::vector<std::wstring>{L"C:\\Work\\Other\\Form1.pas", L"C:\\Work\\Src\\UNIT1.PAS"},
         {L"C:\\Work\\Lib\\Unit1.pas"}}};
    const ResolveRow rows[] = {
        {"AbsoluteSkipsEverySearch", L"C:\\Nowhere\\Unit1.pas", unit1, std::nullopt, L"C:\\Nowhere\\Unit1.pas", false},
        {"LeadingBackslashIsAbsolute", L"\\src\\a.cpp", unit1, std::nullopt, L"\\src\\a.cpp", false},
        {"UncIsAbsolute", L"\\\\srv\\sh\\a.cpp", unit1, std::nullopt, L"\\\\srv\\sh\\a.cpp", false},
        {"DriveRelativeIsAbsolute", L"C:Unit1.pas", unit1, std::nullopt, L"C:Unit1.pas", false},
        {"FileListIgnoresAsciiCase", L"Unit1.pas", unit1, std::nullopt, L"C:\\Work\\Src\\UNIT1.PAS", false},
        {"FileListNeedsTheWholeName", L"nit1.pas", unit1, std::nullopt, std::nullopt, true},
        {"TailNotInFileList",
         L"src\\unit1.pas",
         std::vector<ProjectFiles>{{std::vector<std::wstring>{L"C:\\Work\\Src\\unit1.pas"},
                                   {L"C:\\Work\\Lib\\unit1.pas", L"C:\\Work\\Src\\Unit1.pas"}}},
         std::nullopt, L"C:\\Work\\Src\\Unit1.pas", false},
        {"SlashIsASeparatorInTheTail",
         L"src/unit1.pas",
         std::vector<ProjectFiles>{{std::nullopt, {L"C:\\Work\\Lib\\unit1.pas", L"C:\\Work\\Src\\Unit1.pas"}}},
         std::nullopt, L"C:\\Work\\Src\\Unit1.pas", false},
        {"SlashIsNoFileNameDelimiter",
         L"unit1.pas",
         std::vector<ProjectFiles>{{std::vector<std::wstring>{L"C:\\w\\src/unit1.pas"}, {}}},
         std::nullopt, std::nullopt, true},
        {"NonAsciiCaseMatchesNowhere",
         L"\u00DCnit.pas",
         std::vector<ProjectFiles>{{std::vector<std::wstring>{L"C:\\W\\\u00FCnit.pas"}, {L"C:\\W\\\u00FCnit.pas"}}},
         std::nullopt, std::nullopt, true},
        {"DotDotIsAnOrdinaryPart",
         L"..\\common\\util.cpp",
         std::vector<ProjectFiles>{{std::nullopt, {L"C:\\W\\common\\util.cpp", L"C:\\W\\..\\common\\util.cpp"}}},
         std::nullopt, L"C:\\W\\..\\common\\util.cpp", false},
        {"FewerPartsNeverMatch",
         L"a\\b\\c.cpp",
         std::vector<ProjectFiles>{{std::nullopt, {L"b\\c.cpp"}}},
         L"C:\\Chosen\\c.cpp", L"C:\\Chosen\\c.cpp", true},
        {"EarlierProjectWins",
         L"x.cpp",
         std::vector<ProjectFiles>{{std::nullopt, {L"C:\\P0\\x.cpp"}}, {std::vector<std::wstring>{L"C:\\P1\\x.cpp"}, {}}},
         std::nullopt, L"C:\\P0\\x.cpp", false},
        {"FileListBeforeModuleInfo",
         L"x.cpp",
         std::vector<ProjectFiles>{{std::vector<std::wstring>{L"C:\\List\\x.cpp"}, {L"C:\\Info\\x.cpp"}}},
         std::nullopt, L"C:\\List\\x.cpp", false},
        {"FirstModuleInfoWins",
         L"x.cpp",
         std::vector<ProjectFiles>{{std::nullopt, {std::nullopt, L"C:\\One\\x.cpp", L"C:\\Two\\x.cpp"}}},
         std::nullopt, L"C:\\One\\x.cpp", false},
        {"EmptyProjectGroupFallsThrough", L"both.h", std::vector<ProjectFiles>{}, std::nullopt, L"%R%\\B\\both.h",
         false},
        {"LastHitOfTheFirstListWins", L"both.h", std::nullopt, std::nullopt, L"%R%\\B\\both.h", false},
        {"SecondListOnlyAfterAMiss", L"only64.h", std::nullopt, std::nullopt, L"%R%\\C\\only64.h", false},
        {"TrailingBackslashKeptDouble", L"inc.h", std::nullopt, std::nullopt, L"%R%\\Inc\\\\inc.h", false},
        {"DirectoryDoesNotCount", L"dir.h", std::nullopt, std::nullopt, std::nullopt, true},
        {"ProjectsBeforeBrowsing",
         L"both.h",
         std::vector<ProjectFiles>{{std::nullopt, {L"C:\\Proj\\both.h"}}},
         std::nullopt, L"C:\\Proj\\both.h", false},
        {"DialogChosen", L"lost.cpp", std::nullopt, L"C:\\Chosen\\lost.cpp", L"C:\\Chosen\\lost.cpp", true},
        {"DialogCancelled", L"lost.cpp", std::nullopt, std::nullopt, std::nullopt, true},
        // Kept as the search defines it: a tail without parts matches the
        // first module-info entry met.
        {"EmptyNameTakesTheFirstModule",
         L"",
         std::vector<ProjectFiles>{{std::vector<std::wstring>{L"C:\\W\\a.pas"}, {std::nullopt, L"C:\\W\\first.pas",
                                                                              L"C:\\W\\second.pas"}}},
         std::nullopt, L"C:\\W\\first.pas", false},
    };
    for (const ResolveRow& r : rows) {
        SCOPED_TRACE(r.name);
        RadTestIde::ModuleServices& modules = *FModules;
        if (r.group) {
            RadTestIde::ProjectGroup& g = modules.OpenProjectGroup();
            int i = 0;
            for (const ProjectFiles& p : *r.group) {
                // Projects are named P0, P1, and so on, followed by the request.
                RadTestIde::Project& project = g.AddProject(L"P" + std::to_wstring(i++) + L" " + r.request);
                if (p.fileList)
                    project.SetFileList(*p.fileList);
                for (auto& m : p.moduleInfos)
                    m ? project.AddModuleInfo(*m) : project.AddNilModuleInfo();
            }
        }
        // The dialog script is reset for each row, so counts and answers do not carry over.
        FDialog = DialogScript();
        FDialog.choose = r.choose;
        Start();
        // Every request reports success, whether or not a module was opened.
        EXPECT_EQ(Open(r.request, 7), S_OK);
        if (r.opened)
            EXPECT_THAT(Opened(), ElementsAre(L"ModuleServices.OpenModule " + Sub(*r.opened)));
        else
            EXPECT_THAT(Opened(), IsEmpty());
        EXPECT_EQ(FDialog.shown, r.dialog ? 1 : 0);
        // A leading backslash or a colon in second place marks a request as absolute, so
        // "C:Unit1.pas" counts. Such requests never ask for the project group, and all others ask
        // exactly once.
        const bool absolute = r.request.size() > 1 && (r.request[0] == L'\\' || r.request[1] == L':');
        EXPECT_EQ(JournalWith({L"ModuleServices.MainProjectGroup"}).size(), absolute ? 0u : 1u);
        // The next row starts from a fresh IDE and package.
        TearDown();
        SetUp();
        // A fresh harness that failed to set up ends the row loop.
        if (HasFatalFailure())
            return;
    }
}

TEST_P(Navigation, TheDialogRequiresAnExistingFileAndStartsFromTheRequest)
{
    FDialog.choose = L"C:\\Chosen\\lost.cpp";
    Start();
    EXPECT_EQ(Open(L"sub\\lost.cpp", 3), S_OK);
    EXPECT_EQ(FDialog.shown, 1);
    // The dialog allows only existing files and starts from the request as given, subdirectory
    // included, owned by the tool window.
    EXPECT_EQ(FDialog.options, static_cast<System::TOpenOptions>(System::ofFileMustExist));
    EXPECT_EQ(FDialog.fileName, L"sub\\lost.cpp");
    EXPECT_EQ(FDialog.owner, static_cast<System::TComponent*>(FForm));
    // Freed with the request: the window owns nothing new.
    EXPECT_EQ(FForm->ComponentCount(), 1);
    // A cancelled dialog still reports success and also leaves no component behind.
    FDialog.choose.reset();
    EXPECT_EQ(Open(L"sub\\lost.cpp", 3), S_OK);
    EXPECT_EQ(FForm->ComponentCount(), 1);
}

TEST_P(Navigation, ADialogWithoutToolWindowFails)
{
    LoadAndInitialize();
    // Without Init there is no tool window to own the dialog. The request fails before the dialog
    // is shown, and nothing is opened.
    FHost = Query(IID_IKestruneAxControlHost);
    FDialog.choose = L"C:\\Chosen\\lost.cpp";
    EXPECT_EQ(Open(L"lost.cpp", 3), kUnexpected);
    EXPECT_EQ(FDialog.shown, 0);
    EXPECT_THAT(Opened(), IsEmpty());
}

// --- driving the module, editor and view ---------------------------------------

TEST_P(Navigation, ShowsTheModuleAndPositionsTheFirstSourceEditorsFirstView)
{
    RadTestIde::Module& m = FModules->AddModule(L"C:\\W\\a.cpp");
    // A non-source editor comes first, then the source editor with two views, then a second source
    // editor that is never reached.
    m.AddOtherEditor();
    RadTestIde::SourceEditor& first = m.AddSourceEditor();
    first.AddView();
    first.AddView();
    m.AddSourceEditor().AddView();
    Start();
    EXPECT_EQ(Open(L"C:\\W\\a.cpp", 42), S_OK);
    const std::wstring se = L"SourceEditor C:\\W\\a.cpp#1";
    // Editors are scanned only up to the first source editor, and only its first view is used.
    // Center takes line then column 1, while SetCursorPos takes column 1 then line. AddNotifier
    // registers the cache entry.
    EXPECT_THAT(IdeCalls(), ElementsAre(L"ModuleServices.OpenModule C:\\W\\a.cpp",
                                        L"Module C:\\W\\a.cpp.Show",
                                        L"Module C:\\W\\a.cpp.GetModuleFileCount",
                                        L"Module C:\\W\\a.cpp.GetModuleFileEditor 0",
                                        L"Module C:\\W\\a.cpp.GetModuleFileEditor 1",
                                        se + L".GetEditViewCount",
                                        se + L".GetEditView 0",
                                        se + L".Show",
                                        L"View0 " + se + L".Center 42 1",
                                        L"View0 " + se + L".SetCursorPos 1 42",
                                        se + L".AddNotifier 0"));
    // The editor holds the one notifier just added.
    EXPECT_EQ(first.LiveNotifierCount(), 1);
}

TEST_P(Navigation, LinesOtherThanMinusOnePassUnchanged)
{
    Openable(L"C:\\W\\a.cpp");
    Start();
    // Only -1 is special. Zero, negative and extreme values reach Center and SetCursorPos
    // unchanged.
    const LONG lines[] = {0, 1, -2, LONG_MIN, LONG_MAX, 65536};
    for (LONG line : lines) {
        SCOPED_TRACE(line);
        RadStandIn::ClearJournal();
        EXPECT_EQ(Open(L"C:\\W\\a.cpp", line), S_OK);
        const std::wstring view = L"View0 SourceEditor C:\\W\\a.cpp#0";
        EXPECT_THAT(JournalWith({L"View"}), ElementsAre(view + L".Center " + std::to_wstring(line) + L" 1",
                                                        view + L".SetCursorPos 1 " + std::to_wstring(line)));
    }
}

TEST_P(Navigation, LineMinusOneDoesNothing)
{
    Openable(L"C:\\W\\a.cpp");
    // Every route that could resolve a name is ready, so an empty journal proves that -1 stops the
    // request before any search.
    FModules->OpenProjectGroup().AddProject(L"P").AddModuleInfo(L"C:\\W\\a.cpp");
    FDialog.choose = L"C:\\W\\a.cpp";
    Start();
    for (auto name : {L"C:\\W\\a.cpp", L"a.cpp", L"lost.cpp", L""}) {
        EXPECT_EQ(Open(name, -1), S_OK);
    }
    // The empty prefix matches every journal line, so nothing at all was called.
    EXPECT_THAT(JournalWith({L""}), IsEmpty());
    EXPECT_EQ(FDialog.shown, 0);
}

enum class OpenFailure { AnswersNil, Raises, NoModuleService };

struct FailureRow {
    const char* name;
    OpenFailure failure;
    std::wstring request;
    HRESULT hr;
};

TEST_P(Navigation, AModuleThatCannotBeOpenedEndsTheRequestQuietly)
{
    // Every failure to open is swallowed as success, except a missing module service on a relative
    // request, which fails in the project search.
    const FailureRow rows[] = {
        {"AnswersNil", OpenFailure::AnswersNil, L"C:\\W\\missing.cpp", S_OK},
        {"Raises", OpenFailure::Raises, L"C:\\W\\a.cpp", S_OK},
        {"NoModuleServiceAbsolute", OpenFailure::NoModuleService, L"C:\\W\\a.cpp", S_OK},
        {"RaisesAfterTheDialog", OpenFailure::Raises, L"lost.cpp", S_OK},
        // The project search needs the service and is not protected.
        {"NoModuleServiceRelative", OpenFailure::NoModuleService, L"a.cpp", kUnexpected},
    };
    for (const FailureRow& r : rows) {
        SCOPED_TRACE(r.name);
        Openable(L"C:\\W\\a.cpp");
        // The module service raises on OpenModule for this row.
        FModules->RaiseOnOpen = r.failure == OpenFailure::Raises;
        if (r.failure == OpenFailure::NoModuleService)
            FIde->RemoveService(kModuleServicesIid);
        FDialog.choose = L"C:\\W\\a.cpp";
        Start();
        EXPECT_EQ(Open(r.request, 5), r.hr);
        // Nothing past OpenModule runs: no module, editor or view calls.
        EXPECT_THAT(JournalWith({L"Module ", L"SourceEditor ", L"View"}), IsEmpty());
        // Nothing remembered: the same request goes to the IDE again.
        if (r.failure == OpenFailure::Raises) {
            // Once opening works again, the same request reaches the module service, because no
            // entry was kept from the failed attempt.
            FModules->RaiseOnOpen = false;
            RadStandIn::ClearJournal();
            EXPECT_EQ(Open(r.request, 5), S_OK);
            EXPECT_THAT(Opened(), ElementsAre(L"ModuleServices.OpenModule C:\\W\\a.cpp"));
        }
        TearDown();
        SetUp();
        if (HasFatalFailure())
            return;
    }
}

TEST_P(Navigation, AnEditorWithoutViewsIsShownButNotPositionedOrRemembered)
{
    RadTestIde::Module& m = FModules->AddModule(L"C:\\W\\a.cpp");
    RadTestIde::SourceEditor& noViews = m.AddSourceEditor();
    m.AddSourceEditor().AddView();   // a later editor is not examined
    FDialog.choose = L"C:\\W\\a.cpp";
    Start();
    // Run twice: with no view nothing is registered, so the second request goes through the
    // project group and dialog again.
    for (int i = 0; i < 2; ++i) {
        RadStandIn::ClearJournal();
        EXPECT_EQ(Open(L"a.cpp", 9), S_OK);
        const std::wstring se = L"SourceEditor C:\\W\\a.cpp#0";
        EXPECT_THAT(IdeCalls(), ElementsAre(L"ModuleServices.MainProjectGroup", L"TOpenDialog.Execute a.cpp",
                                            L"ModuleServices.OpenModule C:\\W\\a.cpp", L"Module C:\\W\\a.cpp.Show",
                                            L"Module C:\\W\\a.cpp.GetModuleFileCount",
                                            L"Module C:\\W\\a.cpp.GetModuleFileEditor 0", se + L".GetEditViewCount",
                                            se + L".Show"));
    }
    EXPECT_EQ(FDialog.shown, 2);
    // The view-less editor never received a notifier.
    EXPECT_EQ(noViews.RegistrationCount(), 0);
}

TEST_P(Navigation, AModuleWithoutSourceEditorIsOnlyShown)
{
    RadTestIde::Module& m = FModules->AddModule(L"C:\\W\\a.dfm");
    m.AddOtherEditor();
    m.AddOtherEditor();
    Start();
    EXPECT_EQ(Open(L"C:\\W\\a.dfm", 9), S_OK);
    EXPECT_THAT(IdeCalls(), ElementsAre(L"ModuleServices.OpenModule C:\\W\\a.dfm", L"Module C:\\W\\a.dfm.Show",
                                        L"Module C:\\W\\a.dfm.GetModuleFileCount",
                                        L"Module C:\\W\\a.dfm.GetModuleFileEditor 0",
                                        L"Module C:\\W\\a.dfm.GetModuleFileEditor 1"));
    // The package holds no reference to the module after the request: only the IDE's reference
    // remains.
    EXPECT_EQ(CountOf(m.Object().Intf()), 1);
}

TEST_P(Navigation, AnIdeCallThatRaisesFailsTheRequestAndLeavesNoEntry)
{
    RadTestIde::ProjectGroup& g = FModules->OpenProjectGroup();
    // Asking this project for its module count raises. The failure ends the request before the
    // dialog.
    g.AddProject(L"P0").RaiseOnModuleCount = true;
    Openable(L"C:\\W\\a.cpp");
    FDialog.choose = L"C:\\W\\a.cpp";
    Start();
    EXPECT_EQ(Open(L"a.cpp", 1), kUnexpected);
    EXPECT_EQ(FDialog.shown, 0);
    EXPECT_THAT(Opened(), IsEmpty());
    // Every reference the search took is given back.
    EXPECT_EQ(CountOf(g.Object().Intf()), 1);
    EXPECT_EQ(CountOf(FModules->Object().Intf()), 1);
}

// --- the editor cache ------------------------------------------------------------

TEST_P(Navigation, CacheEntriesLiveUntilTheirEditorIsDestroyed)
{
    RadTestIde::Project& p = FModules->OpenProjectGroup().AddProject(L"P0");
    p.SetFileList({L"C:\\Work\\Src\\Unit1.pas"});
    RadTestIde::Module& module = FModules->AddModule(L"C:\\Work\\Src\\Unit1.pas");
    RadTestIde::SourceEditor& editor = module.AddSourceEditor();
    RadTestIde::EditView& view = editor.AddView();
    Start();

    // Found by the project search twice: two entries on the one editor.
    EXPECT_EQ(Open(L"Unit1.pas", 10), S_OK);
    EXPECT_EQ(Open(L"Unit1.pas", 11), S_OK);
    EXPECT_THAT(Opened(), ElementsAre(L"ModuleServices.OpenModule C:\\Work\\Src\\Unit1.pas",
                                      L"ModuleServices.OpenModule C:\\Work\\Src\\Unit1.pas"));
    // Resolved by the dialog: a third entry, keyed by the request.
    FDialog.choose = L"C:\\Work\\Src\\Unit1.pas";
    EXPECT_EQ(Open(L"lost.pas", 12), S_OK);
    EXPECT_EQ(FDialog.shown, 1);
    ASSERT_EQ(editor.RegistrationCount(), 3);
    EXPECT_EQ(editor.LiveNotifierCount(), 3);

    // The remembered editor is used directly: no dialog, no module service.
    RadStandIn::ClearJournal();
    EXPECT_EQ(Open(L"lost.pas", 13), S_OK);
    const std::wstring se = L"SourceEditor C:\\Work\\Src\\Unit1.pas#0";
    // A remembered name still walks the project group first. Once the projects miss, the cached
    // module, editor and view are used directly.
    EXPECT_THAT(IdeCalls(), ElementsAre(L"ModuleServices.MainProjectGroup", L"ProjectGroup.GetProjectCount",
                                        L"ProjectGroup.GetProject 0", L"FileList Project P0.GetCompleteFileList",
                                        L"Project P0.GetModuleCount", L"Module C:\\Work\\Src\\Unit1.pas.Show",
                                        se + L".Show", L"View0 " + se + L".Center 13 1",
                                        L"View0 " + se + L".SetCursorPos 1 13"));
    EXPECT_EQ(FDialog.shown, 1);
    EXPECT_EQ(editor.RegistrationCount(), 3);
    // The key is exact: another case of the letters is another name.
    FDialog.choose.reset();
    // "Lost.pas" is not in the cache, so the dialog runs again, is cancelled, and the request
    // ends.
    EXPECT_EQ(Open(L"Lost.pas", 13), S_OK);
    EXPECT_EQ(FDialog.shown, 2);

    // Each entry: its creation reference and the IDE's.
    std::vector<void*> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(editor.Notifier(i));
        // 2 references: the entry's creation reference and the one the IDE took when the entry was
        // registered.
        EXPECT_EQ(CountOf(entries.back()), 2);
    }
    // Module, source editor and view: the IDE's own plus one per entry.
    EXPECT_EQ(CountOf(module.Object().Intf()), 4);
    EXPECT_EQ(CountOf(editor.Object().Intf()), 4);
    EXPECT_EQ(CountOf(view.Object().Intf()), 4);

    // Each entry removes its registration, then lets go of module, view and
    // source editor, in that order.
    for (RadTestIde::RawObject* o : {&module.Object(), &editor.Object(), &view.Object()})
        o->JournalReleases = true;
    RadStandIn::ClearJournal();
    editor.Destroy();
    for (RadTestIde::RawObject* o : {&module.Object(), &editor.Object(), &view.Object()})
        o->JournalReleases = false;
    std::vector<std::wstring> destroyed = {se + L" destroyed"};
    // For each entry in registration order: remove the notifier, then release module, view and
    // source editor.
    for (int i = 0; i < 3; ++i)
        destroyed.insert(destroyed.end(), {se + L".RemoveNotifier " + std::to_wstring(i),
                                           L"Module C:\\Work\\Src\\Unit1.pas.Release", L"View0 " + se + L".Release",
                                           se + L".Release"});
    EXPECT_THAT(JournalWith({se, L"Module ", L"View0 "}), ElementsAreArray(destroyed));
    EXPECT_EQ(editor.LiveNotifierCount(), 0);
    for (void* e : entries)
        EXPECT_EQ(CountOf(e), 1);   // left the list, never freed
    EXPECT_EQ(CountOf(module.Object().Intf()), 1);
    EXPECT_EQ(CountOf(editor.Object().Intf()), 1);
    EXPECT_EQ(CountOf(view.Object().Intf()), 1);

    // Forgotten: the dialog is asked again.
    FDialog.choose = L"C:\\Work\\Src\\Unit1.pas";
    // The destroyed editor's entries are gone, so "lost.pas" reaches the dialog again and a fourth
    // registration is made.
    EXPECT_EQ(Open(L"lost.pas", 14), S_OK);
    EXPECT_EQ(FDialog.shown, 3);
    EXPECT_EQ(editor.RegistrationCount(), 4);
}

TEST_P(Navigation, TheCacheIsAskedAfterTheProjectsAndBeforeTheBrowsingPaths)
{
    // "both.h" is in the browsing directories.
    Openable(Sub(L"%R%\\B\\both.h"));
    Start();
    // First resolved on disk (no entry for the dialog then) ...
    EXPECT_EQ(Open(L"both.h", 1), S_OK);
    EXPECT_THAT(Opened(), ElementsAre(L"ModuleServices.OpenModule " + Sub(L"%R%\\B\\both.h")));
    // ... and now remembered under that name: the next request does not reach the disk or the IDE's service.
    RadStandIn::ClearJournal();
    // The first request was resolved on disk and registered under "both.h". This one is served
    // from the cache before the browsing directories, at the new line.
    EXPECT_EQ(Open(L"both.h", 2), S_OK);
    EXPECT_THAT(Opened(), IsEmpty());
    EXPECT_THAT(JournalWith({L"View"}), ElementsAre(L"View0 SourceEditor " + Sub(L"%R%\\B\\both.h") + L"#0.Center 2 1",
                                                    L"View0 SourceEditor " + Sub(L"%R%\\B\\both.h") + L"#0.SetCursorPos 1 2"));
}

TEST_P(Navigation, AnEntryIsAnEditorNotifierWhoseOtherNotificationsDoNothing)
{
    RadTestIde::SourceEditor& editor = Openable(L"C:\\W\\a.cpp");
    Start();
    ASSERT_EQ(Open(L"C:\\W\\a.cpp", 1), S_OK);
    void* entry = editor.Notifier(0);
    ASSERT_NE(entry, nullptr);
    // Only the notifier interfaces are answered. The debugger notifier and host interfaces of the
    // extension are refused.
    const struct {
        const char* name;
        GUID iid;
        bool answered;
    } rows[] = {
        {"IUnknown", IID_IUnknown, true},
        {"IOTANotifier", kNotifierIid, true},
        {"IOTAEditorNotifier", kEditorNotifierIid, true},
        {"IOTADebuggerNotifier", kDebuggerNotifierIid, false},
        {"IKestruneAxControlHost", IID_IKestruneAxControlHost, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        void* out = reinterpret_cast<void*>(0x1234);
        HRESULT hr = QueryInterfaceOf(entry, r.iid, &out);
        if (r.answered) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(out, entry);   // one table for both notifier interfaces
            // 2: the entry's creation reference and the IDE's registration reference.
            EXPECT_EQ(ReleaseOf(out), 2u);
        } else {
            EXPECT_EQ(hr, static_cast<HRESULT>(0x80004002));
            EXPECT_EQ(out, nullptr);
        }
    }
    RadStandIn::ClearJournal();
    // The other notifier slots are called with the editor as argument where one is taken. They
    // make no IDE call, leave the registration alive and leave the count unchanged.
    CallSlot<void>(entry, 3);
    CallSlot<void>(entry, 4);
    CallSlot<void>(entry, 6);
    CallSlot<void, void*, int>(entry, 7, editor.Object().Intf(), 1);
    CallSlot<void, void*>(entry, 8, editor.Object().Intf());
    EXPECT_THAT(IdeCalls(), IsEmpty());
    EXPECT_EQ(editor.LiveNotifierCount(), 1);
    EXPECT_EQ(CountOf(entry), 2);
}

TEST_P(Navigation, UnloadingRemovesEveryRegistrationStillInTheCache)
{
    RadTestIde::SourceEditor& a = Openable(L"C:\\W\\a.cpp");
    RadTestIde::SourceEditor& b = Openable(L"C:\\W\\b.cpp");
    RadTestIde::SourceEditor& gone = Openable(L"C:\\W\\gone.cpp");
    Start();
    // Editor a gets two entries, and b and gone one each.
    EXPECT_EQ(Open(L"C:\\W\\a.cpp", 1), S_OK);
    EXPECT_EQ(Open(L"C:\\W\\b.cpp", 1), S_OK);
    EXPECT_EQ(Open(L"C:\\W\\a.cpp", 2), S_OK);
    EXPECT_EQ(Open(L"C:\\W\\gone.cpp", 2), S_OK);
    // The entry of the destroyed editor removes itself, so finalisation does not touch it.
    gone.Destroy();
    void* entry = a.Notifier(0);
    RadStandIn::ClearJournal();
    // Finalisation removes the remaining entries in registration order: a's first, b's, then a's
    // second.
    FLoader->Finalize();
    EXPECT_THAT(JournalWith({L"SourceEditor "}),
                ElementsAre(L"SourceEditor C:\\W\\a.cpp#0.RemoveNotifier 0", L"SourceEditor C:\\W\\b.cpp#0.RemoveNotifier 0",
                            L"SourceEditor C:\\W\\a.cpp#0.RemoveNotifier 1"));
    EXPECT_EQ(a.LiveNotifierCount(), 0);
    EXPECT_EQ(b.LiveNotifierCount(), 0);
    EXPECT_EQ(CountOf(a.Object().Intf()), 1);
    EXPECT_EQ(CountOf(b.Object().Intf()), 1);
    EXPECT_EQ(CountOf(FModules->AddModule(L"C:\\W\\a.cpp").Object().Intf()), 1);
    // The entry drops to its creation reference once the IDE's reference is given back.
    EXPECT_EQ(CountOf(entry), 1);
    // Nothing of the package may be held when its code goes.
    DeleteForm(FForm);
    // The harness's own interface references are released before the code is unloaded.
    for (void* q : FQueried)
        ReleaseOf(q);
    FQueried.clear();
    FLoader->Unload();
    // Closing the editors after the unload reaches no package code.
    a.Destroy();
    b.Destroy();
}

// Every test runs once for each built package, and each instance is named after its build.
INSTANTIATE_TEST_SUITE_P(Builds, Navigation, ::testing::ValuesIn(BuiltPackages()), BuildParamName());

} // namespace
