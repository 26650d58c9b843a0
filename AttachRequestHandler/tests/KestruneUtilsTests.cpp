// The attach request server in real processes: this program is the host
// process that loads the library; every request comes from a client process
// of its own (this program again, in a client role); the started attach
// helpers are recorders beside this program that write down their command
// lines. Its starts, and the library's, go through StartRetry.h's start,
// which starts again where wine failed spuriously.
#include "AttachRequestHandler.h"
#include "PipeClient.h"
#include "Recorders.h"
#include "StartRetry.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace KestruneTesting;

namespace {

typedef void*(__stdcall* StartFn)();
typedef void(__stdcall* StopFn)(void*);

// Exit codes of the client role: the reply's `started` value, or one of these.
constexpr DWORD kClientTransactFailed = 0x10000;
constexpr DWORD kClientWrongReplySize = 0x20000;
constexpr DWORD kClientOpenFailed = 0x30000;
constexpr DWORD kClientKindMask = 0xFFFF0000;

std::wstring Widen(const char* text)
{
    std::wstring out;
    for (; *text; ++text)
        out += wchar_t(static_cast<unsigned char>(*text));
    return out;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

std::wstring Hex(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return L"-";
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> Unhex(const char* text)
{
    std::vector<std::uint8_t> bytes;
    if (std::strcmp(text, "-") == 0)
        return bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        bytes.push_back(std::uint8_t(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

// A request message: the five words of AttachRequest and the reserved one,
// little-endian, cut to `size` bytes.
std::vector<std::uint8_t> Request(std::uint32_t low, std::uint32_t high, std::uint32_t targetPid,
                                  std::uint32_t is32Bit, std::uint32_t mainPid, size_t size = 24,
                                  std::uint32_t reserved = 0x5A5A5A5A)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : {low, high, targetPid, is32Bit, mainPid, reserved})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(std::uint8_t(word >> shift));
    bytes.resize(size, 0xEE);
    return bytes;
}

std::wstring Self() { return Quoted(ModulePath()); }

DWORD RunClient(const std::wstring& arguments)
{
    ProcessResult run = RunProcess(Self() + L" --client " + arguments);
    return run.started ? run.exitCode : 0xFFFFFFFF;
}

DWORD Transact(const std::vector<std::uint8_t>& request) { return RunClient(L"transact " + Hex(request)); }

class Library {
public:
    Library()
    {
        m_module = LoadLibraryW((DirectoryOf(ModulePath()) + L"\\" + KESTRUNE_UTILS_DLL).c_str());
        if (m_module) {
            start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(
                GetProcAddress(m_module, "KestruneUtils_StartAttachToProcessRequestHandlerThread")));
            stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(
                GetProcAddress(m_module, "KestruneUtils_StopAttachToProcessRequestHandlerThread")));
            routedStarts = RetryWineStartFailures(m_module);
        }
    }
    HMODULE module() const { return m_module; }
    StartFn start = nullptr;
    StopFn stop = nullptr;
    int routedStarts = 0; // the library's import entries for CreateProcessW that retry

private:
    HMODULE m_module = nullptr;
};

Library& Utils()
{
    static Library library;
    return library;
}

DWORD WINAPI StopThread(LPVOID handler)
{
    Utils().stop(handler);
    return 0;
}

// One started handler, stopped when the object goes.
class Handler {
public:
    Handler() : m_handler(static_cast<AttachRequestHandler*>(Utils().start())) {}
    ~Handler() { Stop(); }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    AttachRequestHandler* get() const { return m_handler; }

    // Stops on another thread; false when the stop had not returned after a
    // minute (a hang guard, not a measurement).
    bool Stop()
    {
        if (!m_handler)
            return true;
        void* handler = m_handler;
        m_handler = nullptr;
        HANDLE thread = CreateThread(nullptr, 0, StopThread, handler, 0, nullptr);
        bool returned = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return returned;
    }

private:
    AttachRequestHandler* m_handler;
};

class AttachServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Utils().module(), nullptr);
        ASSERT_NE(Utils().start, nullptr);
        ASSERT_NE(Utils().stop, nullptr);
        ASSERT_GT(Utils().routedStarts, 0) << "the library's helper starts do not go through the retrying start";
        // The cases stand for a host installed under a directory with blanks.
        ASSERT_NE(DirectoryOf(ModulePath()).find(L' '), std::wstring::npos);
    }
};

TEST_F(AttachServer, ExportsResolveByNameAndByOrdinal)
{
    EXPECT_EQ(reinterpret_cast<void*>(Utils().start),
              reinterpret_cast<void*>(GetProcAddress(Utils().module(), MAKEINTRESOURCEA(1))));
    EXPECT_EQ(reinterpret_cast<void*>(Utils().stop),
              reinterpret_cast<void*>(GetProcAddress(Utils().module(), MAKEINTRESOURCEA(2))));
}

struct RequestCase {
    const char* name;
    std::vector<std::uint8_t> message;
    bool byCall; // CallNamedPipeW instead of a transaction on an opened pipe
    const wchar_t* helper;
    const wchar_t* numbers;
};

const RequestCase kRequestCases[] = {
    {"Full64", Request(5, 1, 468, 0, 932), false, L"KestruneAttachHelper64.exe", L"1 5 1 468 932"},
    {"Full64ByCall", Request(5, 1, 468, 0, 932), true, L"KestruneAttachHelper64.exe", L"1 5 1 468 932"},
    {"Is32BitOne", Request(5, 1, 468, 1, 932), false, L"KestruneAttachHelper32.exe", L"1 5 1 468 932"},
    {"Is32BitSeven", Request(5, 1, 468, 7, 932), true, L"KestruneAttachHelper32.exe", L"1 5 1 468 932"},
    {"Is32BitAllOnes", Request(5, 1, 468, 0xFFFFFFFF, 932), false, L"KestruneAttachHelper32.exe",
     L"1 5 1 468 932"},
    {"Is32BitHighByteOnly", Request(5, 1, 468, 0x01000000, 932), false, L"KestruneAttachHelper32.exe",
     L"1 5 1 468 932"},
    {"NumbersAreSigned", Request(0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0), false, L"KestruneAttachHelper64.exe",
     L"1 -2147483648 -1 2147483647 0"},
    {"TwelveBytesKeepMainPidPreset", Request(5, 1, 468, 1, 932, 12), false, L"KestruneAttachHelper64.exe",
     L"1 5 1 468 -1"},
    {"SixteenBytes", Request(5, 1, 468, 1, 932, 16), true, L"KestruneAttachHelper32.exe", L"1 5 1 468 -1"},
    {"TwentyBytesWithoutReserved", Request(5, 1, 468, 0, 932, 20), false, L"KestruneAttachHelper64.exe",
     L"1 5 1 468 932"},
    // A word the message reaches in part takes the bytes it reaches.
    {"FiveBytes", Request(0x11223344, 1, 468, 1, 932, 5), false, L"KestruneAttachHelper64.exe",
     L"1 287454020 -255 -1 -1"},
    {"EmptyMessageUsesAllPresets", Request(5, 1, 468, 1, 932, 0), false, L"KestruneAttachHelper64.exe",
     L"1 -1 -1 -1 -1"},
    {"EmptyMessageByCall", Request(5, 1, 468, 1, 932, 0), true, L"KestruneAttachHelper64.exe", L"1 -1 -1 -1 -1"},
};

// The case's name, not a byte dump of the struct, in the listed test names.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class AttachServerRequests : public AttachServer, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(AttachServerRequests, StartsTheHelperWithItsCommandLine)
{
    const RequestCase& c = GetParam();
    Recorders recorders;
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    EXPECT_EQ(RunClient((c.byCall ? L"call " : L"transact ") + Hex(c.message)), 1u);
    std::vector<std::wstring> lines = recorders.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Narrow(lines[0]), Narrow(HelperCommandLine(c.helper, c.numbers)));
    EXPECT_EQ(lines[0], HelperCommandLine(c.helper, c.numbers));
}

INSTANTIATE_TEST_SUITE_P(Messages, AttachServerRequests, ::testing::ValuesIn(kRequestCases),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(AttachServer, OverlongMessageStartsNothingGetsNoReplyAndNextClientIsServed)
{
    Recorders recorders;
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    for (size_t size : {25u, 100u}) {
        std::vector<std::uint8_t> message = Request(5, 1, 468, 0, 932, size);
        DWORD outcome = Transact(message);
        EXPECT_EQ(outcome & kClientKindMask, kClientTransactFailed) << size << " bytes: " << outcome;
        outcome = RunClient(L"call " + Hex(message));
        EXPECT_EQ(outcome & kClientKindMask, kClientTransactFailed) << size << " bytes by call: " << outcome;
    }
    EXPECT_EQ(Transact(Request(6, 0, 77, 0, 88)), 1u);
    std::vector<std::wstring> lines = recorders.WaitFor(1);
    // Any helper for the long messages would have been started before this one.
    Sleep(500);
    lines = recorders.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 6 0 77 88"));
}

// Clients that connect while the server waits and close without a request;
// clients there before the thread's first wait: AttachServerThreadTests.
TEST_F(AttachServer, ClientsClosingWithoutARequestDoNotStopTheServer)
{
    Recorders recorders;
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunClient(L"close"), 0u);
    EXPECT_EQ(Transact(Request(7, 0, 70, 0, 71)), 1u);
    EXPECT_EQ(recorders.WaitFor(1).size(), 1u);
}

TEST_F(AttachServer, ConcurrentClientsAreAllServed)
{
    Recorders recorders;
    Handler first;
    Handler second;
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    std::vector<HANDLE> clients;
    std::set<std::wstring> expected;
    for (std::uint32_t i = 0; i < 6; ++i) {
        HANDLE client = StartProcess(Self() + L" --client transact " + Hex(Request(i, 0, 1000 + i, i & 1, 2000 + i)));
        ASSERT_NE(client, nullptr);
        clients.push_back(client);
        expected.insert(HelperCommandLine((i & 1) ? L"KestruneAttachHelper32.exe" : L"KestruneAttachHelper64.exe",
                                          (L"1 " + std::to_wstring(i) + L" 0 " + std::to_wstring(1000 + i) + L" " +
                                           std::to_wstring(2000 + i))
                                              .c_str()));
    }
    for (HANDLE client : clients) {
        WaitForSingleObject(client, 60000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(client, &code);
        EXPECT_EQ(code, 1u);
        CloseHandle(client);
    }
    std::vector<std::wstring> lines = recorders.WaitFor(6);
    EXPECT_EQ(std::set<std::wstring>(lines.begin(), lines.end()), expected);
}

// Signals a child process of the tests to finish, waits for it (ending it
// when it hangs) and keeps its exit code; a finished child keeps the code.
DWORD FinishChild(HANDLE& process, HANDLE finish, DWORD& exitCode)
{
    if (!process)
        return exitCode;
    SetEvent(finish);
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0)
        TerminateProcess(process, 0xDEAD);
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    process = nullptr;
    return exitCode;
}

// A copy of this program and the library in a directory of its own (with or
// without the recorder helpers), serving from a process of its own.
class HostCopy {
public:
    // pathLength 0: the copy is <dir>\host.exe; otherwise subdirectories make
    // the copy's full path exactly that long.
    explicit HostCopy(const wchar_t* stem, bool withHelpers = false, size_t pathLength = 0)
        : m_base(MakeTempDirectory(stem)), m_dir(m_base)
    {
        std::wstring name = L"host.exe";
        if (pathLength > 0) {
            name = L"kestrune host of a long path.exe";
            // Components of at most 100 characters, filling the path to the length asked for.
            const size_t dirLength = pathLength - 1 - name.size();
            while (m_dir.size() < dirLength) {
                size_t part = std::min<size_t>(100, dirLength - m_dir.size() - 1);
                m_dir += L"\\" + std::wstring(part, L'd');
                CreateDirectoryW(m_dir.c_str(), nullptr);
                m_subdirs.push_back(m_dir);
            }
        }
        m_exe = m_dir + L"\\" + name;
        const std::wstring here = DirectoryOf(ModulePath());
        std::vector<std::wstring> files = {KESTRUNE_UTILS_DLL};
        if (withHelpers)
            files.insert(files.end(), {L"KestruneAttachHelper32.exe", L"KestruneAttachHelper64.exe"});
        m_copied = CopyFileW(ModulePath().c_str(), m_exe.c_str(), FALSE) != FALSE;
        for (const std::wstring& file : files) {
            m_copied = CopyFileW((here + L"\\" + file).c_str(), (m_dir + L"\\" + file).c_str(), FALSE) && m_copied;
            m_files.push_back(m_dir + L"\\" + file);
        }
        std::wstring event = L"KestruneUtilsTests.host." + std::to_wstring(GetCurrentProcessId());
        m_ready = CreateEventW(nullptr, TRUE, FALSE, (event + L".ready").c_str());
        m_stop = CreateEventW(nullptr, TRUE, FALSE, (event + L".stop").c_str());
        m_process = StartProcess(Quoted(m_exe) + L" --host " + event);
        HANDLE both[2] = {m_ready, m_process};
        m_up = m_copied && m_process && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~HostCopy()
    {
        Finish();
        CloseHandle(m_ready);
        CloseHandle(m_stop);
        DeleteFileW(m_exe.c_str());
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
        for (auto dir = m_subdirs.rbegin(); dir != m_subdirs.rend(); ++dir)
            RemoveDirectoryW(dir->c_str());
        RemoveTempDirectory(m_base);
    }
    bool up() const { return m_up; }
    const std::wstring& exe() const { return m_exe; }
    const std::wstring& dir() const { return m_dir; }

    // Stops the host's handler; the host's exit code (0 when it stopped).
    DWORD Finish()
    {
        return FinishChild(m_process, m_stop, m_exitCode);
    }

private:
    std::wstring m_base;
    std::wstring m_dir;
    std::wstring m_exe;
    std::vector<std::wstring> m_subdirs;
    std::vector<std::wstring> m_files;
    bool m_copied = false;
    HANDLE m_ready = nullptr;
    HANDLE m_stop = nullptr;
    HANDLE m_process = nullptr;
    DWORD m_exitCode = 0xFFFFFFFF;
    bool m_up = false;
};

TEST_F(AttachServer, MissingHelperAnswersNotStartedAndServesTheNextClient)
{
    HostCopy host(L"kestrune host without helpers");
    ASSERT_TRUE(host.up());
    EXPECT_EQ(Transact(Request(5, 1, 468, 0, 932)), 0u);
    EXPECT_EQ(Transact(Request(5, 1, 468, 1, 932)), 0u);
    EXPECT_EQ(RunClient(L"call " + Hex(Request(5, 1, 468, 0, 932))), 0u);
    EXPECT_EQ(host.Finish(), 0u);
}

// The retrying start under the library, with kernel32's start below it
// replaced by a script: the helper's first starts fail with the script's
// errors, in order; the next start, and every start of another program, is
// kernel32's (tried again here on wine's own spurious failure, which would
// otherwise add a try and a note to the case's count). The helper's tries
// are timed, and the retrying start's waits between them written down on
// their way to the real wait.
struct ScriptedStart {
    std::vector<DWORD> failures;
    volatile LONG helperStarts = 0;
    volatile DWORD helperThread = 0;
    std::vector<LONGLONG> helperStartTimes; // performance counter at each try
    std::vector<DWORD> pauses;              // asked for on the helper's thread, ms
};

ScriptedStart* volatile g_script = nullptr;
StartPauseFn g_realPause = nullptr;

void PauseAsWatched(DWORD milliseconds)
{
    ScriptedStart* script = g_script;
    if (script && GetCurrentThreadId() == script->helperThread)
        script->pauses.push_back(milliseconds);
    g_realPause(milliseconds);
}

BOOL WINAPI StartAsScripted(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                            LPPROCESS_INFORMATION process)
{
    ScriptedStart* script = g_script;
    if (script && commandLine && std::wcsstr(commandLine, L"KestruneAttachHelper")) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        script->helperStartTimes.push_back(now.QuadPart);
        script->helperThread = GetCurrentThreadId();
        const size_t call = size_t(InterlockedIncrement(&script->helperStarts)) - 1;
        if (call < script->failures.size()) {
            SetLastError(script->failures[call]);
            return FALSE;
        }
    }
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    CreateProcessWFn real =
        reinterpret_cast<CreateProcessWFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateProcessW")));
    for (int attempt = 1;; ++attempt) {
        if (real(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                 environment, currentDirectory, startup, process))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kStartAttempts)
            return FALSE;
    }
}

struct StartFailureCase {
    const char* name;
    std::vector<DWORD> failures;
    LONG helperStarts;         // tries of the helper's start
    int notes;                 // "starting again" notes
    DWORD started;             // the reply
    std::vector<DWORD> pauses; // waits between the tries, ms
};

const DWORD kInternal = ERROR_INTERNAL_ERROR;
const std::vector<DWORD> kEveryPause = {50, 100, 200, 400};

const StartFailureCase kStartFailureCases[] = {
    {"WinesInternalErrorOnce", {kInternal}, 2, 1, 1, {50}},
    {"WinesInternalErrorUpToTheLastTry", std::vector<DWORD>(kStartAttempts - 1, kInternal), kStartAttempts,
     kStartAttempts - 1, 1, kEveryPause},
    // No wait after the last try: there is nothing left to wait for.
    {"WinesInternalErrorEveryTryGivesUp", std::vector<DWORD>(kStartAttempts, kInternal), kStartAttempts,
     kStartAttempts - 1, 0, kEveryPause},
    // Real faults: answered at once, without a wait.
    {"FileNotFound", {ERROR_FILE_NOT_FOUND}, 1, 0, 0, {}},
    {"AccessDenied", {ERROR_ACCESS_DENIED}, 1, 0, 0, {}},
    {"BadExeFormat", {ERROR_BAD_EXE_FORMAT}, 1, 0, 0, {}},
    {"InvalidParameter", {ERROR_INVALID_PARAMETER}, 1, 0, 0, {}},
    // Only wine's error is retried, and waited after, not whatever comes after it.
    {"InternalErrorThenAccessDenied", {kInternal, ERROR_ACCESS_DENIED}, 2, 1, 0, {50}},
};

void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class AttachServerStartFailures : public AttachServer, public ::testing::WithParamInterface<StartFailureCase> {
protected:
    void TearDown() override
    {
        SetUnderlyingStart(nullptr);
        SetStartPause(nullptr);
        g_script = nullptr;
    }
};

TEST_P(AttachServerStartFailures, OnlyWinesInternalErrorIsStartedAgain)
{
    const StartFailureCase& c = GetParam();
    Recorders recorders;
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    ScriptedStart script;
    script.failures = c.failures;
    g_script = &script;
    SetUnderlyingStart(StartAsScripted);
    g_realPause = SetStartPause(PauseAsWatched);
    const std::string helper = Narrow(HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 5 1 468 932"));
    const size_t notesBefore = StartRetryNotes().size();

    EXPECT_EQ(Transact(Request(5, 1, 468, 0, 932)), c.started);
    EXPECT_EQ(InterlockedCompareExchange(&script.helperStarts, 0, 0), c.helperStarts);
    std::vector<std::string> expectedNotes;
    for (int again = 1; again <= c.notes; ++again)
        expectedNotes.push_back("wine's CreateProcessW failed with ERROR_INTERNAL_ERROR; starting again (" +
                                std::to_string(again) + "): " + helper);
    // This case's notes: those of the helper's start (the client's start may
    // have its own).
    const std::vector<std::string> all = StartRetryNotes();
    std::vector<std::string> notes;
    for (size_t i = notesBefore; i < all.size(); ++i)
        if (all[i].find(helper) != std::string::npos)
            notes.push_back(all[i]);
    EXPECT_EQ(notes, expectedNotes);
    EXPECT_EQ(recorders.WaitFor(c.started).size(), size_t(c.started));

    // Each wait was really waited: try n + 1 came at least that long after
    // try n (a lower bound only; a busy machine may take longer).
    EXPECT_EQ(script.pauses, c.pauses);
    ASSERT_EQ(script.helperStartTimes.size(), size_t(c.helperStarts));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (size_t n = 0; n < c.pauses.size() && n + 1 < script.helperStartTimes.size(); ++n) {
        const LONGLONG gap = script.helperStartTimes[n + 1] - script.helperStartTimes[n];
        EXPECT_GE(gap * 1000, LONGLONG(c.pauses[n]) * frequency.QuadPart)
            << "try " << n + 2 << " came " << gap * 1000.0 / frequency.QuadPart << " ms after try " << n + 1
            << ", not " << c.pauses[n] << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Scripted, AttachServerStartFailures, ::testing::ValuesIn(kStartFailureCases),
                         [](const ::testing::TestParamInfo<StartFailureCase>& info) {
                             return std::string(info.param.name);
                         });

// The host's path is read into a buffer of 1, then of 257, then of the
// count + 256: 256 characters fit the second pass, 257 and more need the third.
class AttachServerHostPath : public AttachServer, public ::testing::WithParamInterface<size_t> {};

TEST_P(AttachServerHostPath, HelperStartsBesideAHostOfThisPathLength)
{
    Recorders recorders;
    HostCopy host(L"kestrune long host", true, GetParam());
    ASSERT_TRUE(host.up());
    ASSERT_EQ(host.exe().size(), GetParam());
    EXPECT_EQ(Transact(Request(5, 1, 468, 0, 932)), 1u);
    EXPECT_EQ(Transact(Request(6, 0, 470, 1, 934)), 1u);
    std::vector<std::wstring> lines = recorders.WaitFor(2);
    const std::vector<std::wstring> expected = {
        L"\"" + host.dir() + L"\\KestruneAttachHelper32.exe\" 1 6 0 470 934",
        L"\"" + host.dir() + L"\\KestruneAttachHelper64.exe\" 1 5 1 468 932"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(host.Finish(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, AttachServerHostPath, ::testing::Values(size_t(256), size_t(257), size_t(259)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Chars" + std::to_string(info.param);
                         });

TEST_F(AttachServer, SilentClientDoesNotKeepStopFromReturning)
{
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handler.get()->thread, GetCurrentProcess(), &thread, SYNCHRONIZE,
                                FALSE, 0));
    std::wstring connected = L"KestruneUtilsTests.silent." + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, connected.c_str());
    HANDLE client = StartProcess(Self() + L" --client silent " + connected);
    ASSERT_NE(client, nullptr);
    HANDLE both[2] = {event, client};
    ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0);
    Sleep(200); // let the server reach its read
    EXPECT_TRUE(handler.Stop());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    TerminateProcess(client, 0);
    WaitForSingleObject(client, INFINITE);
    CloseHandle(client);
    CloseHandle(event);
    CloseHandle(thread);
}

TEST_F(AttachServer, SilentClientHoldsOnlyItsOwnInstance)
{
    Recorders recorders;
    Handler first;
    Handler second;
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    std::wstring connected = L"KestruneUtilsTests.silent2." + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, connected.c_str());
    HANDLE client = StartProcess(Self() + L" --client silent " + connected);
    ASSERT_NE(client, nullptr);
    HANDLE both[2] = {event, client};
    ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(Transact(Request(1, 0, 10, 0, 11)), 1u);
    EXPECT_EQ(Transact(Request(2, 0, 20, 0, 21)), 1u);
    // Once the silent client goes, its instance serves again: both do.
    TerminateProcess(client, 0);
    WaitForSingleObject(client, INFINITE);
    CloseHandle(client);
    CloseHandle(event);
    EXPECT_EQ(recorders.WaitFor(2).size(), 2u);
    EXPECT_TRUE(first.Stop());
    EXPECT_EQ(Transact(Request(3, 0, 30, 0, 31)), 1u);
    EXPECT_EQ(recorders.WaitFor(3).size(), 3u);
}

DWORD OpenPipeError()
{
    HANDLE pipe = CreateFileW(PipeClient::kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(pipe);
    return 0;
}

TEST_F(AttachServer, TwoHandlersStoppingOneLeavesTheOtherServing)
{
    Recorders recorders;
    Handler first;
    Handler second;
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(first.get()->thread, second.get()->thread);
    EXPECT_NE(first.get()->threadId, second.get()->threadId);
    EXPECT_NE(first.get()->pipe, second.get()->pipe);
    HANDLE secondThread = second.get()->thread;

    EXPECT_TRUE(first.Stop());
    EXPECT_EQ(WaitForSingleObject(secondThread, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(Transact(Request(1, 0, 10, 0, 11)), 1u);
    EXPECT_EQ(Transact(Request(2, 0, 20, 1, 21)), 1u);
    EXPECT_EQ(recorders.WaitFor(2).size(), 2u);

    EXPECT_TRUE(second.Stop());
    EXPECT_EQ(OpenPipeError(), DWORD(ERROR_FILE_NOT_FOUND));
}

class AttachServerStop : public AttachServer, public ::testing::WithParamInterface<DWORD> {};

TEST_P(AttachServerStop, IdleHandlerStopsWithItsHandlesClosed)
{
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    HANDLE threadHandle = handler.get()->thread;
    HANDLE pipeHandle = handler.get()->pipe;
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), threadHandle, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE,
                                0));
    // 0: the thread may not have reached its wait for a client yet.
    Sleep(GetParam());
    EXPECT_TRUE(handler.Stop());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(threadHandle, &flags));
    EXPECT_FALSE(GetHandleInformation(pipeHandle, &flags));
    EXPECT_EQ(OpenPipeError(), DWORD(ERROR_FILE_NOT_FOUND));
    CloseHandle(thread);
}

INSTANTIATE_TEST_SUITE_P(AfterStart, AttachServerStop, ::testing::Values(0u, 200u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return "After" + std::to_string(info.param) + "ms";
                         });

TEST_F(AttachServer, StopWithNullDoesNothing)
{
    Recorders recorders;
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    Utils().stop(nullptr);
    EXPECT_EQ(Transact(Request(4, 0, 40, 0, 41)), 1u);
    EXPECT_EQ(recorders.WaitFor(1).size(), 1u);
}

TEST_F(AttachServer, PipeInstanceSettings)
{
    Handler handler;
    ASSERT_NE(handler.get(), nullptr);
    DWORD flags = 0, outSize = 0, inSize = 0, instances = 0;
    ASSERT_TRUE(GetNamedPipeInfo(handler.get()->pipe, &flags, &outSize, &inSize, &instances));
    EXPECT_EQ(flags, DWORD(PIPE_SERVER_END | PIPE_TYPE_MESSAGE));
    EXPECT_EQ(outSize, 4u);
    EXPECT_EQ(inSize, 24u);
    // Unlimited, as the call reports it (the system keeps it as all ones).
    EXPECT_TRUE(instances == PIPE_UNLIMITED_INSTANCES || instances == 0xFFFFFFFF) << instances;
}

std::wstring SidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

std::wstring TokenSid(TOKEN_INFORMATION_CLASS which)
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[512];
    DWORD size = 0;
    std::wstring sid = L"?";
    if (token && GetTokenInformation(token, which, buffer, sizeof buffer, &size))
        sid = SidText(which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
    if (token)
        CloseHandle(token);
    return sid;
}

std::wstring ProcessUserSid() { return TokenSid(TokenUser); }

// A group of this process's token that may own objects (SE_GROUP_OWNER) and is
// neither its user nor its default owner; empty when there is none.
std::wstring OtherOwnableGroupSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    std::wstring found;
    if (size && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
        const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        const std::wstring user = TokenSid(TokenUser);
        const std::wstring owner = TokenSid(TokenOwner);
        for (DWORD i = 0; i < groups->GroupCount && found.empty(); ++i) {
            const std::wstring sid = SidText(groups->Groups[i].Sid);
            if ((groups->Groups[i].Attributes & SE_GROUP_OWNER) && sid != user && sid != owner)
                found = sid;
        }
    }
    CloseHandle(token);
    return found;
}

// The owner and access list of a handler's instance, as the system keeps them.
void ExpectServersSecurity(HANDLE pipe)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(owner, nullptr);
    const std::wstring ownerText = SidText(owner);
    EXPECT_TRUE(ownerText == TokenSid(TokenUser) || ownerText == TokenSid(TokenOwner)) << Narrow(ownerText);
    ASSERT_NE(dacl, nullptr) << "a null access list admits everyone";
    std::vector<std::wstring> principals;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
        ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        const ACCESS_MASK mask = allowed->Mask;
        std::wstring who = SidText(&allowed->SidStart);
        // Clients read and write, in generic or in mapped form.
        EXPECT_TRUE((mask & (GENERIC_READ | GENERIC_WRITE)) == (GENERIC_READ | GENERIC_WRITE) ||
                    (mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE)) == (FILE_GENERIC_READ | FILE_GENERIC_WRITE))
            << Narrow(who) << " mask " << mask;
        principals.push_back(who);
    }
    const std::vector<std::wstring> expected = {ProcessUserSid(), L"S-1-5-18", L"S-1-5-32-544"};
    EXPECT_EQ(principals, expected);
    LocalFree(descriptor);
}

// The second handler's instance joins the pipe the first created and carries
// its security: both must hold the server's own list.
TEST_F(AttachServer, EachHandlersInstanceAdmitsExactlyHostAccountSystemAndAdministrators)
{
    Handler first;
    Handler second;
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    ExpectServersSecurity(first.get()->pipe);
    ExpectServersSecurity(second.get()->pipe);
}

// Someone else holding the pipe name: a process that created the first
// instance with security of its own ({user} stands for the host's account,
// which the test squatter runs under).
struct SquatterCase {
    const char* name;
    const wchar_t* sddl; // null: no security descriptor of its own
    DWORD maxInstances;
    bool serves;         // whether a start may serve beside it
};

const wchar_t kServersList[] = L"D:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GRGW;;;BA)";

const SquatterCase kSquatterCases[] = {
    {"EveryoneAllAccess", L"D:(A;;GA;;;WD)", PIPE_UNLIMITED_INSTANCES, false},
    {"NullAccessList", L"D:NO_ACCESS_CONTROL", PIPE_UNLIMITED_INSTANCES, false},
    {"NoDescriptorOfItsOwn", nullptr, PIPE_UNLIMITED_INSTANCES, false},
    {"ServersListAndEveryoneRead", L"D:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GRGW;;;BA)(A;;GR;;;WD)",
     PIPE_UNLIMITED_INSTANCES, false},
    {"ServersListAdministratorsAllAccess", L"D:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GA;;;BA)", PIPE_UNLIMITED_INSTANCES,
     false},
    // The server's entries in shape (type, flags, rights and size: Everyone's
    // SID is as long as LocalSystem's), one account changed.
    {"ServersListEveryoneForLocalSystem", L"D:(A;;GRGW;;;{user})(A;;GRGW;;;WD)(A;;GRGW;;;BA)",
     PIPE_UNLIMITED_INSTANCES, false},
    {"ServersListOwnedByLocalSystem", L"O:SYD:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GRGW;;;BA)",
     PIPE_UNLIMITED_INSTANCES, false},
    // An owner the host's account may really set ({group}): a group of its
    // token that may own objects but is neither its user nor its default
    // owner, such as an elevated token's Administrators group.
    {"ServersListOwnedByAnotherGroupOfTheHost", L"O:{group}D:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GRGW;;;BA)",
     PIPE_UNLIMITED_INSTANCES, false},
    // No further instance can be created at all.
    {"ServersListSingleInstance", kServersList, 1, false},
    // The host's own account with the server's list: a peer, as a second handler is.
    {"HostAccountServersList", kServersList, PIPE_UNLIMITED_INSTANCES, true},
    // Owned by the token user rather than by its default owner (where they differ).
    {"HostAccountAsOwnerServersList", L"O:{user}D:(A;;GRGW;;;{user})(A;;GRGW;;;SY)(A;;GRGW;;;BA)",
     PIPE_UNLIMITED_INSTANCES, true},
};

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Holds the pipe name in a process of its own until Finish, which gives the
// number of instances of the pipe the squatter saw last (its own included).
class Squatter {
public:
    explicit Squatter(size_t index)
    {
        std::wstring name = L"KestruneUtilsTests.squatter." + std::to_wstring(GetCurrentProcessId());
        m_ready = CreateEventW(nullptr, TRUE, FALSE, (name + L".ready").c_str());
        m_finish = CreateEventW(nullptr, TRUE, FALSE, (name + L".finish").c_str());
        m_process = StartProcess(Self() + L" --squatter " + std::to_wstring(index) + L" " + name);
        HANDLE both[2] = {m_ready, m_process};
        m_up = m_process && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~Squatter()
    {
        Finish();
        CloseHandle(m_ready);
        CloseHandle(m_finish);
    }
    bool up() const { return m_up; }

    DWORD Finish()
    {
        return FinishChild(m_process, m_finish, m_exitCode);
    }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_finish = nullptr;
    HANDLE m_process = nullptr;
    DWORD m_exitCode = 0xFFFFFFFF;
    bool m_up = false;
};

class AttachServerSquatted : public AttachServer, public ::testing::WithParamInterface<size_t> {};

TEST_P(AttachServerSquatted, StartServesOnlyOnAPipeOfTheHostsOwn)
{
    const SquatterCase& c = kSquatterCases[GetParam()];
    if (c.sddl && std::wcsstr(c.sddl, L"{group}") && OtherOwnableGroupSid().empty())
        GTEST_SKIP() << "no group of this token may own objects besides its user and default owner";
    Squatter squatter(GetParam());
    ASSERT_TRUE(squatter.up());
    void* handler = Utils().start();
    if (c.serves) {
        ASSERT_NE(handler, nullptr);
        DWORD instances = 0;
        EXPECT_TRUE(GetNamedPipeHandleStateW(static_cast<AttachRequestHandler*>(handler)->pipe, nullptr, &instances,
                                             nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(instances, 2u);
    } else {
        EXPECT_EQ(handler, nullptr);
    }
    Utils().stop(handler);
    // Nothing of the start is left: the squatter's instance is the only one,
    // and once it goes the name is free.
    EXPECT_EQ(squatter.Finish(), 1u);
    EXPECT_EQ(OpenPipeError(), DWORD(ERROR_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Squatters, AttachServerSquatted, ::testing::Range(size_t(0), std::size(kSquatterCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(kSquatterCases[info.param].name);
                         });

// Child roles.

DWORD ClientOutcome(const PipeClient::Outcome& outcome)
{
    if (outcome.openFailed)
        return kClientOpenFailed | (outcome.error & 0xFFFF);
    if (outcome.replied)
        return outcome.started;
    if (outcome.error != 0)
        return kClientTransactFailed | (outcome.error & 0xFFFF);
    return kClientWrongReplySize | outcome.replySize;
}

int ClientRole(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[2], "transact") == 0)
        return int(ClientOutcome(PipeClient::Transact(Unhex(argv[3]))));
    if (argc >= 4 && std::strcmp(argv[2], "call") == 0)
        return int(ClientOutcome(PipeClient::Call(Unhex(argv[3]))));
    DWORD error = 0;
    if (argc >= 3 && std::strcmp(argv[2], "close") == 0) {
        HANDLE pipe = PipeClient::Open(&error);
        if (pipe == INVALID_HANDLE_VALUE)
            return int(kClientOpenFailed | error);
        CloseHandle(pipe);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[2], "silent") == 0) {
        HANDLE pipe = PipeClient::Open(&error);
        if (pipe == INVALID_HANDLE_VALUE)
            return int(kClientOpenFailed | error);
        HANDLE connected = OpenEventW(EVENT_MODIFY_STATE, FALSE, Widen(argv[3]).c_str());
        SetEvent(connected);
        Sleep(INFINITE);
    }
    return 0xBAD;
}

// Exit code: the number of instances of the pipe at the end, or 0x10000 and
// the error of a creation that failed.
int SquatterRole(const char* index, const char* name)
{
    const SquatterCase& c = kSquatterCases[std::strtoul(index, nullptr, 10) % std::size(kSquatterCases)];
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (Widen(name) + L".ready").c_str());
    HANDLE finish = OpenEventW(SYNCHRONIZE, FALSE, (Widen(name) + L".finish").c_str());
    if (!ready || !finish)
        return 0xBAD;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (c.sddl) {
        std::wstring sddl = Replace(Replace(c.sddl, L"{user}", ProcessUserSid()), L"{group}", OtherOwnableGroupSid());
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return 0x20000 | int(GetLastError() & 0xFFFF);
        attributes.lpSecurityDescriptor = descriptor;
    }
    HANDLE pipe = CreateNamedPipeW(PipeClient::kPipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   c.maxInstances, 4, 24, 0, c.sddl ? &attributes : nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return 0x10000 | int(GetLastError() & 0xFFFF);
    SetEvent(ready);
    WaitForSingleObject(finish, INFINITE);
    DWORD instances = 0;
    GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0);
    return int(instances);
}

int HostRole(const char* name)
{
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (Widen(name) + L".ready").c_str());
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, (Widen(name) + L".stop").c_str());
    if (!ready || !stop || !Utils().start || Utils().routedStarts == 0)
        return 2;
    void* handler = Utils().start();
    if (!handler)
        return 3;
    SetEvent(ready);
    WaitForSingleObject(stop, INFINITE);
    Utils().stop(handler);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    RetryWineStartFailures(GetModuleHandleW(nullptr));
    if (argc >= 2 && std::strcmp(argv[1], "--client") == 0)
        return ClientRole(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--host") == 0)
        return HostRole(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--squatter") == 0)
        return SquatterRole(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
