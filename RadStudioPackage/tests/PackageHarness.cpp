#include "PackageHarness.h"

#include <cctype>

#include <RadStudio/System.hpp>

#include <algorithm>

namespace RadTests {

namespace {
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        OleInitialize(nullptr);
        KestruneControlStandIn::SetLogSink([](const std::wstring& line) { RadStandIn::Record(line); });
    }
    void TearDown() override { OleUninitialize(); }
};
// Registering during static initialization makes gtest run SetUp before the first test and
// TearDown after the last.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ComEnvironment);
} // namespace

std::string BuildTestName(const std::wstring& build)
{
    // Each wide character is narrowed before the check, so "KestruneRADStudioPackage370.x64"
    // becomes "KestruneRADStudioPackage370_x64".
    std::string s(build.begin(), build.end());
    for (auto& c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

std::vector<std::wstring> BuiltPackages()
{
    return {KESTRUNE_RAD_TEST_PACKAGES};
}

std::wstring ExeDirectory()
{
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    std::wstring path(buf, n);
    // The trailing backslash is kept so file names can be appended directly, e.g. "C:\t\run.exe"
    // gives "C:\t\".
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::vector<std::wstring> JournalWith(const std::vector<std::wstring>& prefixes)
{
    std::vector<std::wstring> r;
    for (auto& line : RadStandIn::Journal())
        for (auto& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                r.push_back(line);
                break;
            }
    return r;
}

TestForm::TestForm(const wchar_t* name, IKestruneExtension** instance) : TForm(nullptr), FInstance(instance)
{
    SetName(name);
    SetBounds(0, 0, 800, 600);
}

TestForm::~TestForm()
{
    // Skipped when the slot holds null, so forms can outlive a cleared instance.
    if (*FInstance)
        (*FInstance)->FormDestroying(this);
}

void KCALL TestForm::OnPropertyChanged(const System::WideString& name)
{
    Received.push_back(name);
    if (ThrowOnChange)
        throw System::Exception(L"the window failed");
    if (ReadControlOnChange)
        (*FInstance)->GetKestruneControl()->ControlInterface();
}

void PackageTest::SetUp()
{
    FRow = FindBuild(GetParam());
    ASSERT_NE(FRow, nullptr) << "a build the table does not name";
    ASSERT_EQ(FRow->bits, static_cast<int>(sizeof(void*) * 8)) << "a build of the other bitness";
    FKeys = std::make_unique<ScratchKeys>(std::vector<std::wstring>{Key()});
    WriteText(Key(), L"RootDir", L"C:\\Studio");
    WriteText(Key() + L"\\Library\\Win32", L"Browsing Path", L"$(BDS)\\include");
    InstallControl(KestruneControlStandIn::Options());
    FIde = std::make_unique<RadTestIde::TestIde>();
}

void PackageTest::TearDown()
{
    // Interfaces and forms go before FLoader, because releasing them and the form destructors call
    // into the package's code.
    for (void* p : FQueried)
        RadTestIde::ReleaseOf(p);
    FQueried.clear();
    for (TestForm* f : FForms)
        delete f;
    FForms.clear();
    FLoader.reset();
    FIde.reset();
    KestruneControlStandIn::Uninstall();
    FKeys.reset();
}

void PackageTest::InstallControl(const KestruneControlStandIn::Options& options)
{
    KestruneControlStandIn::Install(options);
    // Clearing after installation leaves only what the test itself causes in the log and journal.
    KestruneControlStandIn::ClearLog();
    RadStandIn::ClearJournal();
}

void PackageTest::Load()
{
    FLoader = std::make_unique<RadTestIde::PackageLoader>(ExeDirectory() + GetParam() + L".bpl");
    FInstancePtr = FLoader->Variable<IKestruneExtension*>("@Kestruneextension@KestruneExtensionInstance");
    ASSERT_NE(FInstancePtr, nullptr);
}

void* PackageTest::Query(REFIID iid)
{
    void* p = nullptr;
    HRESULT hr = RadTestIde::QueryInterfaceOf(Instance(), iid, &p);
    EXPECT_EQ(hr, S_OK);
    if (p)
        FQueried.push_back(p);
    return p;
}

TestForm* PackageTest::NewForm(const wchar_t* name)
{
    auto* f = new TestForm(name, FInstancePtr);
    FForms.push_back(f);
    return f;
}

void PackageTest::DeleteForm(TestForm* form)
{
    // The form must be one NewForm returned and not yet deleted.
    FForms.erase(std::find(FForms.begin(), FForms.end(), form));
    delete form;
}

} // namespace RadTests
