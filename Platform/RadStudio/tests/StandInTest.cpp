// The stand-in platform's rules that the package relies on, and the test
// IDE's traps.
#include <RadStudio/Classes.hpp>
#include <RadStudio/Graphics.hpp>
#include <RadStudio/Menus.hpp>
#include <RadStudio/Package.hpp>
#include <RadStudio/SysUtils.hpp>
#include <RadTestIde/RawObject.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace System;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// One SetText input with the entries it must produce; name labels the instance in the test
// listing.
struct TextCase {
    const char* name;
    const wchar_t* text;
    std::vector<std::wstring> entries;
};

// The case's name, not a byte dump of the struct, in the listed test names.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Parameterised over the TextCase values instantiated below.
class StringListText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringListText, OneEntryPerLine)
{
    TStringList list;
    // A prior entry that SetText must replace, not keep.
    list.Add(L"old");
    list.SetText(GetParam().text);
    std::vector<std::wstring> got;
    for (int i = 0; i < list.Count(); ++i)
        got.push_back(list.Strings(i));
    EXPECT_THAT(got, ElementsAreArray(GetParam().entries));
}

// CR LF, a lone CR and a lone LF each end a line. A final break adds no empty entry, but CR
// followed by CR LF yields an empty one between them. Blanks inside entries are kept.
INSTANTIATE_TEST_SUITE_P(Breaks, StringListText, ::testing::Values(
    TextCase{"Empty", L"", {}},
    TextCase{"OneLineNoBreak", L"a", {L"a"}},
    TextCase{"OneLineCrLf", L"a\r\n", {L"a"}},
    TextCase{"OnlyCrLf", L"\r\n", {L""}},
    TextCase{"TwoLines", L"a\r\nb", {L"a", L"b"}},
    TextCase{"LoneCrAndLoneLf", L"a\rb\nc", {L"a", L"b", L"c"}},
    TextCase{"TwoLfs", L"a\n\nb", {L"a", L"", L"b"}},
    TextCase{"CrBeforeCrLf", L"a\r\r\nb", {L"a", L"", L"b"}},
    TextCase{"LfThenCr", L"a\n\r", {L"a", L""}},
    TextCase{"BlanksKept", L" a \r\n\r\n", {L" a ", L""}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Each entry, the empty one included, is followed by CR LF; an empty list gives an empty string.
TEST(StringList, TextEndsEveryEntryWithCrLf)
{
    TStringList list;
    list.Add(L"a");
    list.Add(L"");
    list.Add(L"b");
    EXPECT_EQ(list.Text(), L"a\r\n\r\nb\r\n");
    TStringList empty;
    EXPECT_EQ(empty.Text(), L"");
}

TEST(StringRoutines, AsThePackageUsesThem)
{
    // Case-insensitive, so all three spellings of the macro are replaced.
    EXPECT_EQ(ReplaceText(L"$(bds)x$(BDS)y$(Bds)", L"$(BDS)", L"R"), L"RxRyR");
    EXPECT_EQ(ReplaceText(L"aa", L"a", L"aa"), L"aaaa");   // inserted text is not searched again
    // At the only candidate the sixth characters differ, "L" against ")", so a longer name is left
    // whole.
    EXPECT_EQ(ReplaceText(L"$(BDSLIB)", L"$(BDS)", L"R"), L"$(BDSLIB)");
    EXPECT_EQ(ExtractFileName(L"C:\\Work\\Src\\Unit1.pas"), L"Unit1.pas");
    EXPECT_EQ(ExtractFileName(L"C:\\w\\src/unit1.pas"), L"src/unit1.pas");
    EXPECT_EQ(ExtractFileName(L"C:x.pas"), L"x.pas");
    EXPECT_EQ(ExtractFileName(L"C:\\dir\\"), L"");
    EXPECT_EQ(CompareText(L"UNIT1.PAS", L"unit1.pas"), 0);
    // Only ASCII letters fold, so the accented capital and small letters compare unequal and
    // LowerCase leaves the capital alone.
    EXPECT_NE(CompareText(L"\u00C4.pas", L"\u00E4.pas"), 0);
    EXPECT_LT(CompareText(L"a", L"ab"), 0);
    EXPECT_EQ(LowerCase(L"\u00C4Bc"), L"\u00C4bc");
}

TEST(StringRoutines, FileExistsMeansAFile)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring file = std::wstring(dir) + L"kestrune-standin-file.txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(file));
    // The temp directory exists but is not a file.
    EXPECT_FALSE(FileExists(dir));
    DeleteFileW(file.c_str());
    // Once deleted, the path no longer names anything.
    EXPECT_FALSE(FileExists(file));
}

TEST(Components, OwnerFreesWhatItOwnsAndForgetsWhatGoes)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new TMenuItem(owner.get());
    auto* b = new TMenuItem(owner.get());
    EXPECT_EQ(owner->ComponentCount(), 2);
    // Deleting a component removes it from its owner's list, leaving b at index 0.
    delete a;
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), b);
    owner.reset();   // frees b; a leak checker or a crash would tell otherwise
}

TEST(Menus, FindInsertRemove)
{
    // On the stack, so its destructor deletes file and run when the test ends.
    TMenuItem root(nullptr);
    auto* file = new TMenuItem(nullptr);
    file->SetCaption(L"&File");
    auto* run = new TMenuItem(nullptr);
    run->SetCaption(L"Run");
    root.Add(file);
    root.Add(run);
    // The accelerator ampersand and letter case are ignored on both sides.
    EXPECT_EQ(root.Find(L"file"), file);
    EXPECT_EQ(root.Find(L"RUN"), run);
    EXPECT_EQ(root.Find(L"Kestrune"), nullptr);

    auto* k = new TMenuItem(nullptr);
    k->SetCaption(L"Kestrune");
    // Index 3 is past Count 2 and -1 is negative. Both are refused and leave k without a parent,
    // so the next Insert succeeds.
    EXPECT_THROW(root.Insert(3, k), EMenuError);
    EXPECT_THROW(root.Insert(-1, k), EMenuError);
    root.Insert(2, k);
    EXPECT_EQ(root.IndexOf(k), 2);
    EXPECT_THROW(root.Insert(0, k), EMenuError);   // already a sub-item

    root.Remove(k);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(k->Parent(), nullptr);
    // A second Remove finds nothing and throws.
    EXPECT_THROW(root.Remove(k), EMenuError);
    auto* sub = new TMenuItem(nullptr);
    k->Add(sub);
    delete k;   // frees its sub-item too
}

TEST(Menus, ClickRunsTheClosure)
{
    struct Target : TObject {
        TObject* sender = nullptr;
        void OnClick(TObject* s) { sender = s; }
    } target;
    TMenuItem item(nullptr);
    item.Click();   // no closure: nothing
    item.SetOnClick(MakeNotifyEvent<Target, &Target::OnClick>(&target));
    // Data holds the object the closure calls into.
    EXPECT_EQ(item.OnClick().Data, &target);
    item.Click();
    EXPECT_EQ(target.sender, &item);
}

TEST(Icons, ASharedHandleIsNeverDestroyed)
{
    // A predefined system icon that the platform owns, so TIcon must not destroy it; the end of
    // the test checks that it still answers.
    HICON shared = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    ASSERT_NE(shared, nullptr);
    HICON copy = nullptr;
    {
        TIcon icon;
        icon.SetHandle(shared);
        EXPECT_EQ(icon.Width(), 32);
        TIcon own;
        // Assign gives the copy a handle of its own rather than sharing the source's.
        own.Assign(&icon);
        copy = own.Handle();
        EXPECT_NE(copy, shared);
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(copy, &info));
        // GetIconInfo hands out new bitmaps that the caller must delete.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    ICONINFO info;
    // Still valid after both TIcon objects are gone.
    ASSERT_TRUE(GetIconInfo(shared, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// Collects the unit routines' calls in order; points at the running test's vector.
std::vector<std::wstring>* g_units;
void initA() { g_units->push_back(L"init A"); }
void finA() { g_units->push_back(L"fin A"); }
void initB() { g_units->push_back(L"init B"); }
void finB() { g_units->push_back(L"fin B"); }
// Unit C raises from its initialisation, so its finalisation must never run.
void initFails() { throw Exception(L"unit failed"); }
void finFails() { g_units->push_back(L"fin C"); }

TEST(Packages, AUnitThatRaisesFinalisesTheUnitsBeforeIt)
{
    std::vector<std::wstring> units;
    g_units = &units;
    const PackageUnitEntry entries[] = {
        {L"A", &initA, &finA}, {L"N", nullptr, nullptr}, {L"B", &initB, &finB}, {L"C", &initFails, &finFails}};
    const PackageInfoTable table = {4, entries};
    EXPECT_THROW(InitializePackage(&table), Exception);
    // Initialisation stops at C with three units done, and those are finalised in reverse, N doing
    // nothing.
    EXPECT_THAT(units, ElementsAre(L"init A", L"init B", L"fin B", L"fin A"));
    units.clear();
    FinalizePackage(&table);   // nothing is initialised any more
    EXPECT_TRUE(units.empty());

    // Only the first three units, which initialise without raising.
    const PackageInfoTable good = {3, entries};
    InitializePackage(&good);
    FinalizePackage(&good);
    // Finalisation runs in the reverse order of initialisation.
    EXPECT_THAT(units, ElementsAre(L"init A", L"init B", L"fin B", L"fin A"));
}

// The test IDE's raw objects.
static HRESULT __stdcall answer42(void*, int* out)
{
    *out = 42;
    return S_OK;
}

TEST(RawObjects, FilledSlotsAnswerAndQueriesFollowTheTable)
{
    RadTestIde::RawObject probe(L"Probe", 8), other(L"Other", 4);
    probe.Set(6, &answer42);
    int v = 0;
    // Calls through slot 6 with &v, which answer42 fills with 42.
    EXPECT_EQ((RadTestIde::CallSlot<HRESULT, int*>(probe.Intf(), 6, &v)), S_OK);
    EXPECT_EQ(v, 42);
    const GUID iid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A non-null starting value shows that a failed query resets out to null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(RadTestIde::QueryInterfaceOf(probe.Intf(), iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    probe.Answer(iid, &other);
    EXPECT_EQ(RadTestIde::QueryInterfaceOf(probe.Intf(), iid, &out), S_OK);
    EXPECT_EQ(out, other.Intf());
    // The successful query added one reference to other.
    EXPECT_EQ(other.RefCount(), 2);
    RadTestIde::ReleaseOf(out);
    EXPECT_EQ(other.RefCount(), 1);
}

TEST(RawObjectsDeathTest, AnUnfilledSlotEndsTheProcessNamingIt)
{
    // The threadsafe style re-runs the test binary for each death statement instead of forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RadTestIde::RawObject probe(L"Probe", 19);
    // Calling a slot that was never set must end the process with a message naming the object and
    // the slot.
    EXPECT_DEATH((RadTestIde::CallSlot<void, int>(probe.Intf(), 7, 1)), "unexpected call: Probe slot 7");
    EXPECT_DEATH(RadTestIde::CallSlot<void>(probe.Intf(), 18), "unexpected call: Probe slot 18");
    EXPECT_DEATH(RadTestIde::ReleaseOf(probe.Intf()), "over-release of Probe");
}

} // namespace
