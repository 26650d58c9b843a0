// The path rules of the source file search: splitting, the tail match and the
// probe of one directory list on the real file system.
#include "KestruneExtension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using System::TStringList;
using System::WideString;
using ::testing::ElementsAreArray;

namespace {

struct SplitRow {
    const char* name;
    std::wstring path;
    std::vector<std::wstring> parts;
};

// Both backslash and slash split. Runs of separators at the start, middle or end yield no empty
// parts. Parts are not trimmed or resolved, so " a ", ".." and "." stay as they are. The colon
// does not split, so "C:foo.cpp" is one part.
TEST(SplitPath, KeepsTheNonEmptyPartsBetweenBothSeparators)
{
    const SplitRow rows[] = {
        {"Empty", L"", {}},
        {"SeparatorsOnly", L"\\/\\\\", {}},
        {"OnePart", L"a.cpp", {L"a.cpp"}},
        {"Drive", L"C:\\w\\a.cpp", {L"C:", L"w", L"a.cpp"}},
        {"Slashes", L"src/sub/a.cpp", {L"src", L"sub", L"a.cpp"}},
        {"Mixed", L"C:/w\\src/a.cpp", {L"C:", L"w", L"src", L"a.cpp"}},
        {"LeadingTrailingRepeated", L"\\\\srv\\\\share//a\\", {L"srv", L"share", L"a"}},
        {"DotsAreParts", L"..\\.\\common\\util.cpp", {L"..", L".", L"common", L"util.cpp"}},
        {"DriveRelative", L"C:foo.cpp", {L"C:foo.cpp"}},
        {"BlanksKept", L" a \\ b", {L" a ", L" b"}},
    };
    for (const SplitRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_THAT(SplitPath(r.path), ElementsAreArray(r.parts));
    }
}

struct TailRow {
    const char* name;
    std::wstring path;
    std::wstring tail;
    bool matches;
};

// The tail is split like a path and compared part by part with the path's last parts. Whole parts
// must match, so "MySrc" is not "src". Case is ignored only for ASCII letters, so Ü and ü differ.
// ".." is compared literally. An empty or separator-only tail matches any path, even an empty one.
// A tail with more parts than the path never matches.
TEST(PathEndsWith, ComparesTheLastPartsWithAsciiCaseIgnored)
{
    const TailRow rows[] = {
        {"TwoParts", L"C:\\Work\\Src\\Unit1.pas", L"src\\unit1.pas", true},
        {"OtherDirectory", L"C:\\Work\\Lib\\unit1.pas", L"src\\unit1.pas", false},
        {"SlashInTail", L"C:\\Work\\Src\\Unit1.pas", L"src/unit1.pas", true},
        {"SlashInPath", L"C:/Work/Src/Unit1.pas", L"SRC\\UNIT1.PAS", true},
        {"OnePart", L"C:\\Work\\Src\\Unit1.pas", L"UNIT1.pas", true},
        {"WholePath", L"C:\\Work\\Src\\Unit1.pas", L"c:\\work\\src\\unit1.pas", true},
        {"PartNotSuffix", L"C:\\Work\\MySrc\\Unit1.pas", L"src\\unit1.pas", false},
        {"NameNotSuffix", L"C:\\Work\\Src\\XUnit1.pas", L"unit1.pas", false},
        {"NonAsciiCaseDiffers", L"C:\\W\\\u00DCnit.pas", L"\u00FCnit.pas", false},
        {"NonAsciiSame", L"C:\\W\\\u00FCnit.pas", L"\u00FCnit.pas", true},
        {"ThreeWithDots", L"C:\\W\\..\\common\\util.cpp", L"..\\common\\util.cpp", true},
        {"DotsNotResolved", L"C:\\common\\util.cpp", L"..\\common\\util.cpp", false},
        {"FewerPartsInPath", L"b\\c.cpp", L"a\\b\\c.cpp", false},
        {"EmptyTail", L"C:\\w\\a.cpp", L"", true},
        {"SeparatorTail", L"C:\\w\\a.cpp", L"\\/", true},
        {"EmptyBoth", L"", L"", true},
        {"SeparatorPathEmptyTail", L"\\\\", L"\\", true},
        {"EmptyPath", L"", L"a.cpp", false},
        {"RepeatedSeparators", L"C:\\\\w\\\\a.cpp", L"w//a.cpp", true},
    };
    for (const TailRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PathEndsWith(r.path, r.tail), r.matches);
    }
}

// A scratch directory of real files below the wine prefix's temp directory.
class DirList : public ::testing::Test {
protected:
    // The process id in the root's name keeps the scratch directories of concurrent runs apart.
    // Dir(L"") creates the root and records it first in FMade.
    void SetUp() override
    {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        FRoot = std::wstring(tmp) + L"kestrune-dirs-" + std::to_wstring(GetCurrentProcessId());
        Dir(L"");
    }
    // Walking FMade backwards removes files and subdirectories before the directories holding
    // them; the root, recorded first, goes last.
    void TearDown() override
    {
        for (auto it = FMade.rbegin(); it != FMade.rend(); ++it)
            it->second ? (void)RemoveDirectoryW(it->first.c_str()) : (void)DeleteFileW(it->first.c_str());
    }
    // The path is recorded even if CreateDirectoryW fails, so TearDown still tries to remove it.
    std::wstring Dir(const std::wstring& rel)
    {
        std::wstring p = rel.empty() ? FRoot : FRoot + L"\\" + rel;
        CreateDirectoryW(p.c_str(), nullptr);
        FMade.emplace_back(p, true);
        return p;
    }
    // CREATE_ALWAYS makes an empty file; nothing is written, because only its existence matters to
    // the probe.
    std::wstring File(const std::wstring& rel)
    {
        std::wstring p = FRoot + L"\\" + rel;
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        FMade.emplace_back(p, false);
        return p;
    }
    static std::unique_ptr<TStringList> List(const std::vector<std::wstring>& entries)
    {
        auto l = std::make_unique<TStringList>();
        for (auto& e : entries)
            l->Add(e);
        return l;
    }
    std::wstring FRoot;
    // Each created path with true for a directory and false for a file, in creation order.
    std::vector<std::pair<std::wstring, bool>> FMade;
};

// A and B both hold x.h, and the later one in the list is reported. Swapping them to B, A, C
// reports A, so the hit depends on list order, not on directory name.
TEST_F(DirList, TheLastDirectoryHoldingTheFileWins)
{
    std::wstring a = Dir(L"A"), b = Dir(L"B"), c = Dir(L"C");
    File(L"A\\x.h");
    File(L"B\\x.h");
    WideString path = L"untouched";
    auto list = List({a, b, c});
    EXPECT_TRUE(FindFileInDirs(list.get(), L"x.h", path));
    EXPECT_EQ(path, b + L"\\x.h");
    list = List({b, a, c});
    EXPECT_TRUE(FindFileInDirs(list.get(), L"x.h", path));
    EXPECT_EQ(path, a + L"\\x.h");
}

// The candidate is not normalised. An entry ending in a backslash yields a doubled backslash, a
// slash in the name stays, and "X.H" finds x.h but is reported as written.
TEST_F(DirList, TheCandidateIsTheEntryABackslashAndTheNameUnchanged)
{
    std::wstring inc = Dir(L"Inc");
    Dir(L"Inc\\sub");
    File(L"Inc\\x.h");
    File(L"Inc\\sub\\y.h");
    WideString path;
    auto list = List({inc + L"\\"});
    EXPECT_TRUE(FindFileInDirs(list.get(), L"x.h", path));
    EXPECT_EQ(path, inc + L"\\\\x.h");
    list = List({inc});
    EXPECT_TRUE(FindFileInDirs(list.get(), L"sub/y.h", path));
    EXPECT_EQ(path, inc + L"\\sub/y.h");
    EXPECT_TRUE(FindFileInDirs(list.get(), L"X.H", path));
    EXPECT_EQ(path, inc + L"\\X.H");
}

TEST_F(DirList, AnEmptyEntryProbesTheRootOfTheCurrentDrive)
{
    File(L"root.h");
    // The scratch file as a name below the drive root: "\" + that is the candidate.
    ASSERT_EQ(FRoot.compare(1, 2, L":\\"), 0) << "a temp directory on a drive";
    const std::wstring belowRoot = FRoot.substr(3) + L"\\root.h";
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    const std::wstring drive = FRoot.substr(0, 3);
    ASSERT_TRUE(SetCurrentDirectoryW(drive.c_str()));
    WideString path;
    auto list = List({L""});
    bool found = FindFileInDirs(list.get(), belowRoot, path);
    // The saved directory is restored before the checks run, so a failed expectation does not
    // leave later tests on the drive root.
    SetCurrentDirectoryW(saved);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, L"\\" + belowRoot);
}

// None of these counts as a hit: a directory named x.h, a missing directory, an entry with an
// unexpanded "$(BDS)", a null list or an empty list. Across every miss, the output path keeps its
// old value.
TEST_F(DirList, MissesLeaveThePathAlone)
{
    std::wstring a = Dir(L"A");
    Dir(L"A\\x.h");   // a directory bearing the name
    WideString path = L"untouched";
    auto list = List({a, FRoot + L"\\Missing", L"$(BDS)\\include"});
    EXPECT_FALSE(FindFileInDirs(list.get(), L"x.h", path));
    EXPECT_FALSE(FindFileInDirs(nullptr, L"x.h", path));
    auto empty = List({});
    EXPECT_FALSE(FindFileInDirs(empty.get(), L"x.h", path));
    EXPECT_EQ(path, L"untouched");
}

} // namespace
