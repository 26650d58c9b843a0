// The IDE settings read from the registry: ReadRootDir and ReadBrowsingPaths
// on real keys, and the extension object's order of reads. This program is
// built as the package build for registry version 99.0, a version no IDE
// uses, so its keys cannot meet a real IDE's.
#include "KestruneExtension.h"
#include "RegistryFixture.h"

#include <RadStudio/Registry.hpp>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>
#include <optional>

using namespace RadTests;
using System::TStringList;
using System::WideString;
using ::testing::ElementsAreArray;

// Gives the tests read access to the extension's root directory, its two browsing path lists and
// its reference count.
struct TKestruneExtensionProbe {
    static const WideString& Root(TKestruneExtension* e) { return e->FIDERootDirPath; }
    static TStringList* Paths32(TKestruneExtension* e) { return e->FBrowsingPaths32; }
    static TStringList* Paths64(TKestruneExtension* e) { return e->FBrowsingPaths64; }
    static LONG Count(TKestruneExtension* e) { return e->FRefCount; }
};

namespace {

// Scratch key for the tests that call ReadRootDir and ReadBrowsingPaths directly.
const std::wstring kScratch = L"Software\\KestruneTest\\Settings";
const std::wstring kIdeKey = L"Software\\Embarcadero\\BDS\\99.0";

// Copies the list into a vector so that gmock matchers can compare it.
std::vector<std::wstring> entries(const TStringList* list)
{
    std::vector<std::wstring> r;
    for (int i = 0; i < list->Count(); ++i)
        r.push_back(list->Strings(i));
    return r;
}

// name also becomes the test's name, value is the stored Browsing Path text, root is the root
// directory passed in, and expected is the resulting entries.
struct PathCase {
    const char* name;
    const wchar_t* value;
    const wchar_t* root;
    std::vector<std::wstring> expected;
};

// Printed as its name: ctest names a test with the printed parameter, which
// a row's text would make unreadable.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// gtest accepts only letters, digits and underscores in parameter names, so each row's name is
// written in that form.
std::string PathCaseName(const ::testing::TestParamInfo<PathCase>& info)
{
    return info.param.name;
}

class BrowsingPathText : public ::testing::TestWithParam<PathCase> {};

TEST_P(BrowsingPathText, EntriesAsThePlatformSplitsAndExpandsThem)
{
    ScratchKeys keys({kScratch});
    WriteText(kScratch, L"Browsing Path", GetParam().value);
    // The caller owns the returned list, so unique_ptr deletes it.
    std::unique_ptr<TStringList> list(ReadBrowsingPaths(GetParam().root, kScratch));
    ASSERT_NE(list, nullptr);
    EXPECT_THAT(entries(list.get()), ElementsAreArray(GetParam().expected));
}

// Semicolons and line breaks both split. Empty entries between or before separators are kept, but
// a trailing separator adds none. For example, "a;;b" gives a, "", b, while "a;" gives just a.
// Spaces and repeats are not trimmed or merged.
INSTANTIATE_TEST_SUITE_P(Separators, BrowsingPathText, ::testing::Values(
    PathCase{"DoubleSeparatorGivesAnEmptyEntry", L"a;;b", L"", {L"a", L"", L"b"}},
    PathCase{"TrailingSeparatorAddsNothing", L"a;", L"", {L"a"}},
    PathCase{"SeparatorAloneIsOneEmptyEntry", L";", L"", {L""}},
    PathCase{"LeadingSeparatorGivesAnEmptyEntry", L";a", L"", {L"", L"a"}},
    PathCase{"EmptyValueHasNoEntries", L"", L"", {}},
    PathCase{"SpacesAreKept", L" C:\\Inc ; D:\\x", L"", {L" C:\\Inc ", L" D:\\x"}},
    PathCase{"RepeatedEntriesAreKept", L"C:\\A;C:\\A", L"", {L"C:\\A", L"C:\\A"}},
    PathCase{"LineBreaksSeparateToo", L"a\rb\nc\r\nd", L"", {L"a", L"b", L"c", L"d"}}),
    PathCaseName);

INSTANTIATE_TEST_SUITE_P(Macros, BrowsingPathText, ::testing::Values(
    PathCase{"BdsBecomesTheRoot", L"$(BDS)\\source", L"C:\\R", {L"C:\\R\\source"}},
    PathCase{"BdsInLowerCase", L"$(bds)\\source", L"C:\\R", {L"C:\\R\\source"}},
    PathCase{"BdsInMixedCase", L"$(Bds)\\source", L"C:\\R", {L"C:\\R\\source"}},
    PathCase{"OtherMacrosStay", L"$(BDSLIB)\\win32;$(Platform)", L"C:\\R", {L"$(BDSLIB)\\win32", L"$(Platform)"}},
    PathCase{"BdsInEveryEntry", L"$(BDS)\\a;$(BDS)\\b", L"C:\\R", {L"C:\\R\\a", L"C:\\R\\b"}},
    PathCase{"BdsTwiceInOneEntry", L"$(BDS)\\x$(BDS)", L"C:\\R", {L"C:\\R\\xC:\\R"}},
    PathCase{"RootsTrailingBackslashIsKept", L"$(BDS)\\lib", L"C:\\R\\", {L"C:\\R\\\\lib"}},
    PathCase{"BdsInTheRootIsNotExpandedAgain", L"$(BDS)\\lib", L"$(BDS)x", {L"$(BDS)x\\lib"}},
    PathCase{"EmptyRootLeavesBds", L"$(BDS)\\lib", L"", {L"$(BDS)\\lib"}}),
    PathCaseName);

// A missing key or a missing value gives no list at all. An empty value gives an empty list
// instead (EmptyValueHasNoEntries).
TEST(BrowsingPaths, MissingKeyOrValueGivesNoList)
{
    ScratchKeys keys({kScratch});
    EXPECT_EQ(ReadBrowsingPaths(L"C:\\R", kScratch), nullptr);
    CreateKey(kScratch);
    WriteText(kScratch, L"Other", L"x");
    EXPECT_EQ(ReadBrowsingPaths(L"C:\\R", kScratch), nullptr);
}

// Values written only in the other registry view are not seen by either reader.
TEST(BrowsingPaths, OnlyThisProgramsRegistryViewCounts)
{
    ScratchKeys keys({kScratch});
    WriteText(kScratch, L"Browsing Path", L"other", OtherView());
    WriteText(kScratch, L"RootDir", L"other", OtherView());
    EXPECT_EQ(ReadBrowsingPaths(L"", kScratch), nullptr);
    EXPECT_EQ(ReadRootDir(kScratch), L"");
}

// DWORD, binary and multi-string values all raise rather than being converted to text.
TEST(BrowsingPaths, ValueThatIsNotTextRaises)
{
    ScratchKeys keys({kScratch});
    WriteDword(kScratch, L"Browsing Path", 7);
    EXPECT_THROW(ReadBrowsingPaths(L"", kScratch), System::ERegistryException);
    const BYTE bin[] = {1, 2, 3};
    WriteValue(kScratch, L"Browsing Path", REG_BINARY, bin, sizeof bin);
    EXPECT_THROW(ReadBrowsingPaths(L"", kScratch), System::ERegistryException);
    const wchar_t multi[] = L"a\0b\0";
    WriteValue(kScratch, L"Browsing Path", REG_MULTI_SZ, multi, sizeof multi);
    EXPECT_THROW(ReadBrowsingPaths(L"", kScratch), System::ERegistryException);
}

// A missing key or value reads as empty. Text comes back with its spaces kept, and REG_EXPAND_SZ
// is returned unexpanded. A DWORD raises.
TEST(RootDir, TextAsStoredOrEmpty)
{
    ScratchKeys keys({kScratch});
    EXPECT_EQ(ReadRootDir(kScratch), L"");
    CreateKey(kScratch);
    EXPECT_EQ(ReadRootDir(kScratch), L"");
    WriteText(kScratch, L"RootDir", L" C:\\Program Files\\Studio\\ ");
    EXPECT_EQ(ReadRootDir(kScratch), L" C:\\Program Files\\Studio\\ ");
    WriteText(kScratch, L"RootDir", L"%SystemRoot%\\x", OwnView(), REG_EXPAND_SZ);
    EXPECT_EQ(ReadRootDir(kScratch), L"%SystemRoot%\\x");
    WriteDword(kScratch, L"RootDir", 1);
    EXPECT_THROW(ReadRootDir(kScratch), System::ERegistryException);
}

// Text stored without a null is read to its full length. With an odd byte count, the half
// character is dropped: 7 bytes give 3 wide characters, C:\.
TEST(RootDir, TextWithoutTerminatorOrWithOddLength)
{
    ScratchKeys keys({kScratch});
    const wchar_t raw[] = {L'C', L':', L'\\', L'R'};
    WriteValue(kScratch, L"RootDir", REG_SZ, raw, sizeof raw);
    EXPECT_EQ(ReadRootDir(kScratch), L"C:\\R");
    WriteValue(kScratch, L"RootDir", REG_SZ, raw, sizeof raw - 1);
    EXPECT_EQ(ReadRootDir(kScratch), L"C:\\");
}

// Both readers open with access 0x20019, KEY_READ. Opening a missing key creates neither it nor
// its parent, which is checked by KeyExists on kScratch.
TEST(RootDir, ReadsWithKeyReadAloneAndCreatesNothing)
{
    ScratchKeys keys({kScratch});
    // The journal records each TRegistry.OpenKey, so it is cleared first to leave only these two
    // reads.
    RadStandIn::ClearJournal();
    ReadRootDir(kScratch + L"\\Missing");
    ReadBrowsingPaths(L"", kScratch + L"\\Missing");
    EXPECT_THAT(RadStandIn::Journal(), ElementsAreArray({
        L"TRegistry.OpenKey " + kScratch + L"\\Missing access 0x20019",
        L"TRegistry.OpenKey " + kScratch + L"\\Missing access 0x20019"}));
    EXPECT_FALSE(KeyExists(kScratch, OwnView()));
}

// The extension object's reads of its build's key (here 99.0).
struct Layout {
    const char* name;
    // nullopt means the value is not written at all.
    std::optional<std::wstring> root, win32, win64, library;
    // Creates Library\Win32 with no Browsing Path value, as opposed to the key being absent.
    bool win32KeyWithoutValue;
    // nullopt expects the extension's list pointer to be null, not an empty list.
    std::optional<std::vector<std::wstring>> expected32, expected64;
    std::vector<std::wstring> keysRead; // below the IDE key
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class ExtensionSettings : public ::testing::TestWithParam<Layout> {};

TEST_P(ExtensionSettings, ReadOnceInTheirOrder)
{
    const Layout& l = GetParam();
    ScratchKeys keys({kIdeKey});
    // Without a RootDir, the IDE key is still created so that the extension finds the key itself.
    if (l.root)
        WriteText(kIdeKey, L"RootDir", *l.root);
    else
        CreateKey(kIdeKey);
    if (l.win32)
        WriteText(kIdeKey + L"\\Library\\Win32", L"Browsing Path", *l.win32);
    if (l.win32KeyWithoutValue)
        CreateKey(kIdeKey + L"\\Library\\Win32");
    if (l.win64)
        WriteText(kIdeKey + L"\\Library\\Win64", L"Browsing Path", *l.win64);
    if (l.library)
        WriteText(kIdeKey + L"\\Library", L"Browsing Path", *l.library);

    // Cleared just before Create so the journal holds only the constructor's reads.
    RadStandIn::ClearJournal();
    TKestruneExtension* e = TKestruneExtension::Create();
    std::vector<std::wstring> expectedJournal;
    // Each entry is a suffix of kIdeKey; "" stands for the IDE key itself.
    for (auto& k : l.keysRead)
        expectedJournal.push_back(L"TRegistry.OpenKey " + kIdeKey + k + L" access 0x20019");
    EXPECT_THAT(RadStandIn::Journal(), ElementsAreArray(expectedJournal));

    // A freshly created object holds exactly one reference.
    EXPECT_EQ(TKestruneExtensionProbe::Count(e), 1);
    EXPECT_EQ(TKestruneExtensionProbe::Root(e), l.root.value_or(L""));
    if (l.expected32) {
        ASSERT_NE(TKestruneExtensionProbe::Paths32(e), nullptr);
        EXPECT_THAT(entries(TKestruneExtensionProbe::Paths32(e)), ElementsAreArray(*l.expected32));
    } else {
        EXPECT_EQ(TKestruneExtensionProbe::Paths32(e), nullptr);
    }
    if (l.expected64) {
        ASSERT_NE(TKestruneExtensionProbe::Paths64(e), nullptr);
        EXPECT_THAT(entries(TKestruneExtensionProbe::Paths64(e)), ElementsAreArray(*l.expected64));
    } else {
        EXPECT_EQ(TKestruneExtensionProbe::Paths64(e), nullptr);
    }
    delete e;
}

// The reads go: the IDE key, then Library\Win32. Win64 follows only when Win32 had a value, even
// an empty one; otherwise Library is read and fills the 32-bit list, and Win64 is never read. In
// NoWin32ValueFallsBackToLibrary, $(BDS)\lib gives C:\R\lib, and the w64 value is ignored, leaving
// the 64-bit list null.
INSTANTIATE_TEST_SUITE_P(Layouts, ExtensionSettings, ::testing::Values(
    Layout{"Win32AndWin64", L"C:\\R", L"$(BDS)\\a;b", L"$(BDS)\\c", L"lib", false,
           std::vector<std::wstring>{L"C:\\R\\a", L"b"}, std::vector<std::wstring>{L"C:\\R\\c"},
           {L"", L"\\Library\\Win32", L"\\Library\\Win64"}},
    Layout{"EmptyWin32StillReadsWin64", L"C:\\R", L"", L"d", L"lib", false,
           std::vector<std::wstring>{}, std::vector<std::wstring>{L"d"},
           {L"", L"\\Library\\Win32", L"\\Library\\Win64"}},
    Layout{"Win32WithoutWin64", L"C:\\R", L"a", std::nullopt, L"lib", false,
           std::vector<std::wstring>{L"a"}, std::nullopt,
           {L"", L"\\Library\\Win32", L"\\Library\\Win64"}},
    Layout{"NoWin32ValueFallsBackToLibrary", L"C:\\R", std::nullopt, L"w64", L"$(BDS)\\lib", true,
           std::vector<std::wstring>{L"C:\\R\\lib"}, std::nullopt,
           {L"", L"\\Library\\Win32", L"\\Library"}},
    Layout{"NothingBelowTheKey", L"C:\\R", std::nullopt, std::nullopt, std::nullopt, false,
           std::nullopt, std::nullopt, {L"", L"\\Library\\Win32", L"\\Library"}},
    Layout{"NoRootDirKeepsTheMacro", std::nullopt, L"$(BDS)\\a", std::nullopt, std::nullopt, false,
           std::vector<std::wstring>{L"$(BDS)\\a"}, std::nullopt,
           {L"", L"\\Library\\Win32", L"\\Library\\Win64"}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// A DWORD in Win64, read after a valid Win32 value, still makes Create throw, so no object is
// returned.
TEST(ExtensionSettingsFailure, ValueThatIsNotTextEndsConstruction)
{
    ScratchKeys keys({kIdeKey});
    WriteText(kIdeKey, L"RootDir", L"C:\\R");
    WriteDword(kIdeKey + L"\\Library\\Win64", L"Browsing Path", 3);
    WriteText(kIdeKey + L"\\Library\\Win32", L"Browsing Path", L"a");
    EXPECT_THROW(TKestruneExtension::Create(), System::ERegistryException);
}

} // namespace
