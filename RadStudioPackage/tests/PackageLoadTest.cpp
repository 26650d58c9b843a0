// A package build loaded the way the IDE loads it: its entries, the unit
// initialisation order, the registry key of its build, and a load that fails
// on a registry value that is not text.
#include "PackageHarness.h"

#include <RadStudio/Registry.hpp>

#include <gmock/gmock.h>

using namespace RadTests;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Unit names in the order the package info table lists them, which is also the order their
// initialisations are journaled; the first test expects their finalisations in the reverse of this
// order.
const wchar_t* const kUnits[] = {L"KestruneLibrary_TLB", L"KestruneExtensionInterfaces", L"KestruneExtension",
                                 L"KestruneForm", L"KestrunePackageMain"};

// Each built package name needs a row in the build table whose bit width matches this test
// program: sizeof(void*) is 4 or 8 bytes, so the expected bits are 32 or 64.
TEST(Builds, EveryBuildOfTheTreeIsInTheBuildTable)
{
    ASSERT_FALSE(BuiltPackages().empty());
    for (auto& name : BuiltPackages()) {
        const BuildRow* row = FindBuild(name);
        ASSERT_NE(row, nullptr) << std::string(name.begin(), name.end());
        EXPECT_EQ(row->bits, static_cast<int>(sizeof(void*) * 8));
    }
}

using Loading = PackageTest;

// Load only maps the module and exposes its info table; the units run from Initialize, and
// Finalize runs them back down.
TEST_P(Loading, UnitsInitialiseInOrderFromTheInitialiseEntryAndFinaliseInReverse)
{
    Load();
    const System::PackageInfoTable* table = FLoader->InfoTable();
    ASSERT_EQ(table->UnitCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(table->UnitInfo[i].Name, kUnits[i]);
    // Loading the module ran no unit.
    EXPECT_EQ(Instance(), nullptr);
    // No journal line starts with "unit " or "TRegistry.", so the load neither started a unit nor
    // read the registry.
    EXPECT_THAT(JournalWith({L"unit ", L"TRegistry."}), IsEmpty());

    FLoader->Initialize();
    EXPECT_NE(Instance(), nullptr);
    FLoader->Finalize();
    EXPECT_EQ(Instance(), nullptr);

    std::vector<std::wstring> expected;
    for (auto* u : kUnits)
        expected.push_back(std::wstring(L"unit initialization ") + u);
    // Counting i from 4 down to 0 builds the finalisation lines in reverse unit order, after the
    // five initialisation lines.
    for (int i = 4; i >= 0; --i)
        expected.push_back(std::wstring(L"unit finalization ") + kUnits[i]);
    EXPECT_THAT(JournalWith({L"unit "}), ElementsAreArray(expected));
}

// The build's key, Library\Win32 and Library\Win64 are each opened exactly once, in that order,
// with the same access mask.
TEST_P(Loading, ReadsItsBuildsKeyOnceReadOnly)
{
    // A value of another type in the other view: reading it would fail the load.
    WriteDword(Key(), L"RootDir", 5, OtherView());
    WriteText(Key() + L"\\Library\\Win64", L"Browsing Path", L"x64");
    LoadAndInitialize();
    EXPECT_THAT(JournalWith({L"TRegistry."}), ElementsAre(
        L"TRegistry.OpenKey " + Key() + L" access 0x20019",
        L"TRegistry.OpenKey " + Key() + L"\\Library\\Win32 access 0x20019",
        L"TRegistry.OpenKey " + Key() + L"\\Library\\Win64 access 0x20019"));
    // A session reads nothing more: changes made now are not seen.
    TestForm* form = NewForm(L"Form1");
    Instance()->Init(form);
    void* host = Query(IID_IKestruneAxControlHost);
    RadTestIde::CallSlot<HRESULT>(host, 4);
    // The count staying at 3 after Init and host slot 4 means neither call opened a key.
    EXPECT_EQ(JournalWith({L"TRegistry."}).size(), 3u);
    EXPECT_FALSE(KeyExists(Key() + L"\\Library\\Win64", OtherView()));
}

TEST_P(Loading, WithoutAWin32ListTheLibraryKeyIsRead)
{
    DeleteKeyTree(Key() + L"\\Library\\Win32", OwnView());
    LoadAndInitialize();
    EXPECT_THAT(JournalWith({L"TRegistry."}), ElementsAre(
        L"TRegistry.OpenKey " + Key() + L" access 0x20019",
        L"TRegistry.OpenKey " + Key() + L"\\Library\\Win32 access 0x20019",
        L"TRegistry.OpenKey " + Key() + L"\\Library access 0x20019"));
    EXPECT_FALSE(KeyExists(Key() + L"\\Library\\Win32", OwnView()));
}

// One bad registry value: a trace name, a suffix appended to Key() (empty for the build key
// itself), the value name and the registry type written with 8 bytes of data.
struct BadValue {
    const char* name;
    const wchar_t* subkey;
    const wchar_t* value;
    DWORD type;
};

class FailingLoad : public PackageTest {};

TEST_P(FailingLoad, ValueThatIsNotTextFailsTheInitialisation)
{
    static const BadValue cases[] = {
        {"RootDirDword", L"", L"RootDir", REG_DWORD},
        {"Win32Binary", L"\\Library\\Win32", L"Browsing Path", REG_BINARY},
        {"Win64Dword", L"\\Library\\Win64", L"Browsing Path", REG_DWORD},
        {"LibraryMultiString", L"\\Library", L"Browsing Path", REG_MULTI_SZ},
    };
    for (const BadValue& c : cases) {
        SCOPED_TRACE(c.name);
        FKeys->Clean();
        WriteText(Key(), L"RootDir", L"C:\\Studio");
        // For the "\Library" row, no Win32 list is written, so the package falls back to the
        // Library key and meets the bad value there. The other rows get a text Win32 list and fail
        // at their own key.
        if (std::wstring(c.subkey) != L"\\Library")
            WriteText(Key() + L"\\Library\\Win32", L"Browsing Path", L"a");
        const BYTE data[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        WriteValue(Key() + c.subkey, c.value, c.type, data, sizeof data);
        // The journal is cleared after the writes so that the unit lines checked below come only
        // from this row's load.
        RadStandIn::ClearJournal();
        Load();
        EXPECT_THROW(FLoader->Initialize(), System::ERegistryException);
        EXPECT_EQ(Instance(), nullptr);
        // The units before it were finalised again; none after it ran.
        EXPECT_THAT(JournalWith({L"unit "}), ElementsAre(
            L"unit initialization KestruneLibrary_TLB", L"unit initialization KestruneExtensionInterfaces",
            L"unit initialization KestruneExtension", L"unit finalization KestruneExtensionInterfaces",
            L"unit finalization KestruneLibrary_TLB"));
        // Dropping this row's loader lets the next row's Load start without it.
        FLoader.reset();
    }
}

// Each suite runs once per built package name, and BuildParamName names each instance.
INSTANTIATE_TEST_SUITE_P(Builds, Loading, ::testing::ValuesIn(BuiltPackages()), BuildParamName());
INSTANTIATE_TEST_SUITE_P(Builds, FailingLoad, ::testing::ValuesIn(BuiltPackages()), BuildParamName());

} // namespace
