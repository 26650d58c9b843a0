// The attach helper run as a real process against the stand-in engine: the
// engine calls and log lines it makes (read from the stand-in's journal) and
// its exact exit code (read here, on the Windows side).
#include "KestruneSdkJournal.h"
#include "KestruneSdkStandIn.h"
#include "StartRetry.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KestruneTesting;

namespace {

// The exact masks the helper asks for on the main and the target process, so that OpenError
// repeats the helper's own open and gets the error the helper logs.
constexpr DWORD kMainAccess = 0x00000040;
constexpr DWORD kTargetAccess = 0x0010047A;

// Replaces each occurrence from left to right and resumes after the inserted text, so a
// replacement is never scanned again. For example, "{target} {target}" with target 42 gives "42
// 42".
std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Returns the error text the helper would log for this open. It returns "(opened)" when the
// process can be opened, which makes the expectation fail visibly instead of matching.
std::wstring OpenError(DWORD pid, DWORD access)
{
    HANDLE process = OpenProcess(access, FALSE, pid);
    if (process) {
        CloseHandle(process);
        return L"(opened)";
    }
    return std::to_wstring(GetLastError());
}

// Makes readable gtest output: \r and \n are shown as escapes and characters of 128 and above as
// "?". Two different lines can therefore narrow to the same text, which is why the test also
// compares the wide form.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\r')
            out += "\\r";
        else if (c == L'\n')
            out += "\\n";
        else if (c < 128)
            out += char(c);
        else
            out += "?";
    }
    return out;
}

std::vector<std::string> Narrow(const std::vector<std::wstring>& lines)
{
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(Narrow(line));
    return out;
}

class AttachHelperRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The helper finds the stand-in engine through PATH.
        PrependToPath(KESTRUNE_SDK_DIR);
    }

    void SetUp() override
    {
        // Wine's spurious start failures are started again (StartRetry.h).
        ASSERT_GT(RetryWineStartFailures(GetModuleHandleW(nullptr)), 0);
        m_dir = MakeTempDirectory(L"kestrune helper");
        ASSERT_FALSE(m_dir.empty());
        m_journal = m_dir + L"\\journal.bin";
        SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL", m_journal.c_str());
        SetEnvironmentVariableW(L"KESTRUNE_SDK_ATTACH_ERROR", nullptr);

        // The target is this same executable in its --idle role; it lives until TearDown
        // terminates it.
        m_target = StartProcess(Quoted(ModulePath()) + L" --idle", &m_targetPid);
        ASSERT_NE(m_target, nullptr);
    }

    // The id of a process that has ended and whose handles are all closed.
    // The system may keep an ended process openable for a moment after its
    // last handle is closed; wait until it is gone for good.
    DWORD GonePid()
    {
        // gtest makes a new fixture for each test, so at most one ended process is made per case.
        if (m_gonePid)
            return m_gonePid;
        HANDLE gone = StartProcess(Quoted(ModulePath()) + L" --exit", &m_gonePid);
        // When the child cannot start, a fixed id is kept instead and cached like a real one.
        if (!gone)
            return m_gonePid = 0xFFFFFFF0;
        WaitForSingleObject(gone, INFINITE);
        CloseHandle(gone);
        // Polls at most 400 times, 25 ms apart, about 10 seconds, then returns the id anyway.
        for (int i = 0; i < 400; ++i) {
            HANDLE again = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, m_gonePid);
            if (!again)
                break;
            CloseHandle(again);
            Sleep(25);
        }
        return m_gonePid;
    }

    void TearDown() override
    {
        if (m_target) {
            // The idle child is terminated and waited for, so it has ended before the directory is
            // removed.
            TerminateProcess(m_target, 0);
            WaitForSingleObject(m_target, INFINITE);
            CloseHandle(m_target);
        }
        SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL", nullptr);
        SetEnvironmentVariableW(L"KESTRUNE_SDK_ATTACH_ERROR", nullptr);
        RemoveTempDirectory(m_dir);
    }

    std::wstring Expand(const std::wstring& text)
    {
        std::wstring out = text;
        // The ended process is made only when a {gone…} placeholder appears, so the other cases
        // start no extra child.
        if (out.find(L"{gone") != std::wstring::npos)
            GonePid();
        // For example, "1 5 1 {target} {self}" with target 1234 and this process 5678 becomes "1 5
        // 1 1234 5678". The error texts are taken at the moment of expansion.
        out = Replace(out, L"{self}", std::to_wstring(GetCurrentProcessId()));
        out = Replace(out, L"{target}", std::to_wstring(m_targetPid));
        out = Replace(out, L"{gone}", std::to_wstring(m_gonePid));
        out = Replace(out, L"{goneMainError}", OpenError(m_gonePid, kMainAccess));
        out = Replace(out, L"{goneTargetError}", OpenError(m_gonePid, kTargetAccess));
        out = Replace(out, L"{noneMainError}", OpenError(0xFFFFFFFF, kMainAccess));
        out = Replace(out, L"{noneTargetError}", OpenError(0xFFFFFFFF, kTargetAccess));
        return out;
    }

    ProcessResult RunHelper(const std::wstring& arguments) const
    {
        std::wstring commandLine = Quoted(WindowsPath(KESTRUNE_HELPER_EXE));
        // No trailing blank is added when there are no arguments, so the NoArguments case really
        // passes none.
        if (!arguments.empty())
            commandLine += L" " + arguments;
        return RunProcess(commandLine);
    }

    std::wstring m_dir;
    std::wstring m_journal;
    HANDLE m_target = nullptr;
    DWORD m_targetPid = 0;
    // 0 means no ended process has been made yet.
    DWORD m_gonePid = 0;
};

// Journal records of the stand-in: the call, then its arguments; a process
// handle appears as "null" or as the process it opens and the rights granted.
const wchar_t* const kInitSelf = L"InitById 1 4294967301 pid={self} access=0x00000040 0 3";
const wchar_t* const kEnter = L"WriteLogW KestruneAttachHelper: enter\r\n";
const wchar_t* const kAttachTarget = L"AttachToProcess pid={target} access=0x0010047A";
const wchar_t* const kAttachedTarget =
    L"WriteLogW Both OpenProcess() and KestruneSDK_AttachToProcess() returned OK with pid = {target}\n";
const wchar_t* const kExit = L"WriteLogW KestruneAttachHelper: exit\r\n";

struct RunCase {
    const char* name;
    const wchar_t* arguments;
    // Passed straight to SetEnvironmentVariableW, so null clears the variable.
    const wchar_t* attachError; // null: the engine attaches
    DWORD exitCode;
    // The expected records in order, with placeholders expanded after the run. An empty list means
    // no engine call at all.
    std::vector<const wchar_t*> journal;
};

// In "1 5 1 …" the id halves are low 5 and high 1, so the id is 1·2^32+5 = 4294967301, as in
// kInitSelf. In RangeEnds, 2147483648 keeps the pattern 0x80000000 and is printed as initKind
// -2147483648. The id there is 0x7FFFFFFF·2^32 + 0x80000000 = 9223372034707292160.
const RunCase kRunCases[] = {
    {"Attached", L"1 5 1 {target} {self}", nullptr, 0, {kInitSelf, kEnter, kAttachTarget, kAttachedTarget, kExit}},
    {"ArgumentsAfterTheFifthIgnored", L"1 5 1 {target} {self} 77 junk \"\"", nullptr, 0,
     {kInitSelf, kEnter, kAttachTarget, kAttachedTarget, kExit}},
    {"LeadingBlanksSignAndLowHalfHighBit", L"\"  +7\" -2147483648 0 {target} {self}", nullptr, 0,
     {L"InitById 7 2147483648 pid={self} access=0x00000040 0 3", kEnter, kAttachTarget, kAttachedTarget, kExit}},
    {"HighHalfAllOnes", L"1 0 -1 {target} {self}", nullptr, 0,
     {L"InitById 1 18446744069414584320 pid={self} access=0x00000040 0 3", kEnter, kAttachTarget, kAttachedTarget,
      kExit}},
    {"EngineRefusesWithAccessDenied", L"1 5 1 {target} {self}", L"5", 1,
     {kInitSelf, kEnter, kAttachTarget,
      L"WriteLogW KestruneSDK_AttachToProcess() failed with pid = {target}, GetLastError() = 5\n"}},
    {"EngineErrorPrintedUnsigned", L"1 5 1 {target} {self}", L"0xC0000005", 1,
     {kInitSelf, kEnter, kAttachTarget,
      L"WriteLogW KestruneSDK_AttachToProcess() failed with pid = {target}, GetLastError() = 3221225477\n"}},
    {"EngineRefusesWithZeroError", L"1 5 1 {target} {self}", L"0", 1,
     {kInitSelf, kEnter, kAttachTarget,
      L"WriteLogW KestruneSDK_AttachToProcess() failed with pid = {target}, GetLastError() = 0\n"}},
    {"MainProcessEndedRunGoesOn", L"1 5 1 {target} {gone}", nullptr, 0,
     {L"InitById 1 4294967301 null 0 3",
      L"WriteLogW OpenProcess() tried to get main process handle, but failed with pid = {gone}, GetLastError() = "
      L"{goneMainError}, anyway let's continue\n",
      kEnter, kAttachTarget, kAttachedTarget, kExit}},
    {"TargetProcessEnded", L"1 5 1 {gone} {self}", nullptr, 1,
     {kInitSelf, kEnter, L"WriteLogW OpenProcess() failed with pid = {gone}, GetLastError() = {goneTargetError}\n"}},
    {"AllMinusOne", L"-1 -1 -1 -1 -1", nullptr, 1,
     {L"InitById -1 18446744073709551615 null 0 3",
      L"WriteLogW OpenProcess() tried to get main process handle, but failed with pid = 4294967295, "
      L"GetLastError() = {noneMainError}, anyway let's continue\n",
      kEnter, L"WriteLogW OpenProcess() failed with pid = 4294967295, GetLastError() = {noneTargetError}\n"}},
    // Each number is read as its 32-bit pattern, from -2147483648 up to 4294967295.
    {"UnsignedHalvesGiveTheirPatterns", L"1 4294967295 4294967294 {target} {self}", nullptr, 0,
     {L"InitById 1 18446744069414584319 pid={self} access=0x00000040 0 3", kEnter, kAttachTarget, kAttachedTarget,
      kExit}},
    {"UnsignedAllOnesAsMinusOne", L"4294967295 4294967295 4294967295 4294967295 4294967295", nullptr, 1,
     {L"InitById -1 18446744073709551615 null 0 3",
      L"WriteLogW OpenProcess() tried to get main process handle, but failed with pid = 4294967295, "
      L"GetLastError() = {noneMainError}, anyway let's continue\n",
      kEnter, L"WriteLogW OpenProcess() failed with pid = 4294967295, GetLastError() = {noneTargetError}\n"}},
    {"RangeEnds", L"2147483648 -2147483648 2147483647 {target} {self}", nullptr, 0,
     {L"InitById -2147483648 9223372034707292160 pid={self} access=0x00000040 0 3", kEnter, kAttachTarget,
      kAttachedTarget, kExit}},
    {"LeadingZerosAndPlusOnTheTop", L"1 +0000000004294967295 -0 {target} {self}", nullptr, 0,
     {L"InitById 1 4294967295 pid={self} access=0x00000040 0 3", kEnter, kAttachTarget, kAttachedTarget, kExit}},
    // Digits end the number; what follows them is not read.
    {"TextAfterTheDigitsIgnored", L"1 5x 1.9 {target} {self}", nullptr, 0,
     {kInitSelf, kEnter, kAttachTarget, kAttachedTarget, kExit}},
    // Without five numbers nothing is defined: no engine call at all.
    {"NoArguments", L"", nullptr, 1, {}},
    {"FourArguments", L"1 5 1 {target}", nullptr, 1, {}},
    {"NonNumberInTheMiddle", L"1 5 x {target} {self}", nullptr, 1, {}},
    {"EmptyFifthArgument", L"1 5 1 {target} \"\"", nullptr, 1, {}},
    {"FifthArgumentStartsWithALetter", L"1 5 1 {target} z{self}", nullptr, 1, {}},
    {"SignWithoutDigits", L"1 5 - {target} {self}", nullptr, 1, {}},
    {"BlankBetweenSignAndDigits", L"1 5 1 {target} \"- 1\"", nullptr, 1, {}},
    // Numbers without a 32-bit pattern are as undefined as missing ones.
    {"OneAboveTheTop", L"1 4294967296 1 {target} {self}", nullptr, 1, {}},
    {"OneBelowTheBottom", L"-2147483649 5 1 {target} {self}", nullptr, 1, {}},
    {"MinusTheTop", L"1 5 -4294967295 {target} {self}", nullptr, 1, {}},
    {"BeyondSixtyFourBits", L"1 5 1 {target} 184467440737095516160000", nullptr, 1, {}},
    {"HugeNegative", L"1 5 1 -99999999999999999999999 {self}", nullptr, 1, {}},
};

// ctest's names carry the printed parameter: the name, not a byte dump with
// pointers in it, which changes from build to build.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class AttachHelperCases : public AttachHelperRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(AttachHelperCases, JournalAndExitCode)
{
    const RunCase& c = GetParam();
    // Set for each run, since a value left by an earlier case would carry over.
    SetEnvironmentVariableW(L"KESTRUNE_SDK_ATTACH_ERROR", c.attachError);
    ProcessResult run = RunHelper(Expand(c.arguments));
    ASSERT_TRUE(run.started) << "CreateProcessW error " << run.createError;
    // A helper that got the ended process's id would make the {gone} cases test a living process.
    ASSERT_TRUE(m_gonePid == 0 || run.pid != m_gonePid) << "the ended process's id was given out again; the case proves nothing";
    EXPECT_EQ(run.exitCode, c.exitCode);
    std::vector<std::wstring> expected;
    for (const wchar_t* record : c.journal)
        expected.push_back(Expand(record));
    // The narrowed comparison comes first because its diff is readable. The wide one below catches
    // differences the narrowing hides.
    EXPECT_EQ(Narrow(ReadJournal(m_journal)), Narrow(expected));
    EXPECT_EQ(ReadJournal(m_journal), expected) << "same text, different characters";
}

// Each test is named after RunCase::name.
INSTANTIATE_TEST_SUITE_P(Runs, AttachHelperCases, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace

// The child roles are checked before gtest reads the arguments, so the test framework never sees
// --idle or --exit.
int main(int argc, char** argv)
{
    // Child roles: a process that lives until it is ended, and one that ends at once.
    if (argc > 1 && std::strcmp(argv[1], "--idle") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--exit") == 0)
        return 0;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
