// The server thread linked into this program, for what only the thread's
// timing shows: a client that is already there when the thread first waits,
// and a stop that comes while a request is being served or once a client is
// connected. The directory lookup is this program's own: the helpers are the
// recorders beside it, and a case can hold the thread there in a synchronous
// read, standing in for the file I/O of starting a helper, which a cancel
// would abort.
#include "AttachRequestHandler.h"
#include "PipeClient.h"
#include "Recorders.h"
#include "StartRetry.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

extern "C" void* __stdcall KestruneUtils_StartAttachToProcessRequestHandlerThread();
extern "C" void __stdcall KestruneUtils_StopAttachToProcessRequestHandlerThread(void* handler);

using namespace KestruneTesting;

namespace {

// Where the directory lookup holds the server thread, once, when a case asks.
class Hold {
public:
    enum : LONG { kWaiting = 0, kReleased = 1, kReadFailed = 2 };

    Hold() : m_arrived(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        CreatePipe(&m_readEnd, &m_writeEnd, nullptr, 0);
    }
    ~Hold()
    {
        CloseHandle(m_writeEnd);
        CloseHandle(m_readEnd);
        CloseHandle(m_arrived);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    bool ready() const { return m_arrived && m_readEnd && m_writeEnd; }
    HANDLE arrived() const { return m_arrived; }
    LONG outcome() { return InterlockedCompareExchange(&m_outcome, 0, 0); }
    DWORD error() const { return m_error; }

    void Release()
    {
        DWORD written = 0;
        WriteFile(m_writeEnd, "x", 1, &written, nullptr);
    }

    // On the server thread: blocks until released (or until a cancel aborts the read).
    void Wait()
    {
        SetEvent(m_arrived);
        char byte = 0;
        DWORD got = 0;
        const bool released = ReadFile(m_readEnd, &byte, 1, &got, nullptr) && got == 1;
        m_error = released ? 0 : GetLastError();
        InterlockedExchange(&m_outcome, released ? kReleased : kReadFailed);
    }

private:
    HANDLE m_arrived;
    HANDLE m_readEnd = nullptr;
    HANDLE m_writeEnd = nullptr;
    volatile LONG m_outcome = kWaiting;
    DWORD m_error = 0;
};

Hold* volatile g_hold = nullptr;

std::vector<std::uint8_t> Bytes(const AttachRequest& request)
{
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&request);
    return std::vector<std::uint8_t>(bytes, bytes + sizeof request);
}

// Runs `call(argument)` on a thread of its own.
class Thread {
public:
    template <class F>
    explicit Thread(F* call) : m_thread(CreateThread(nullptr, 0, Run<F>, call, 0, nullptr))
    {
    }
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    HANDLE handle() const { return m_thread; }
    // False when the thread had not ended after a minute (a hang guard).
    bool Join()
    {
        if (!m_thread)
            return true;
        const bool ended = WaitForSingleObject(m_thread, 60000) == WAIT_OBJECT_0;
        if (ended) {
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
        return ended;
    }

private:
    template <class F>
    static DWORD WINAPI Run(LPVOID call)
    {
        (*static_cast<F*>(call))();
        return 0;
    }

    HANDLE m_thread;
};

class AttachServerThread : public ::testing::Test {
protected:
    // The server's helper starts are this program's own imports.
    void SetUp() override { ASSERT_GT(RetryWineStartFailures(GetModuleHandleW(nullptr)), 0); }
    void TearDown() override { g_hold = nullptr; }
};

TEST_F(AttachServerThread, StopWhileARequestIsServedWaitsForItsReply)
{
    Recorders recorders;
    Hold hold;
    ASSERT_TRUE(hold.ready());
    g_hold = &hold;
    void* started = KestruneUtils_StartAttachToProcessRequestHandlerThread();
    ASSERT_NE(started, nullptr);
    AttachRequestHandler* handler = static_cast<AttachRequestHandler*>(started);

    PipeClient::Outcome outcome;
    auto transact = [&] { outcome = PipeClient::Transact(Bytes({5, 1, 468, 0, 932, 0})); };
    Thread client(&transact);
    // The thread has read the request and is held before it starts the helper.
    ASSERT_EQ(WaitForSingleObject(hold.arrived(), 60000), WAIT_OBJECT_0);

    auto stopCall = [&] { KestruneUtils_StopAttachToProcessRequestHandlerThread(handler); };
    Thread stop(&stopCall);
    for (int i = 0; i < 6000 && InterlockedCompareExchange(&handler->stopRequested, 0, 0) == 0; ++i)
        Sleep(10);
    ASSERT_NE(InterlockedCompareExchange(&handler->stopRequested, 0, 0), 0) << "the stop never came";
    // A stop that cancels whatever the thread is doing reaches the held read
    // at once and again every few tens of milliseconds; this one waits.
    EXPECT_EQ(WaitForSingleObject(stop.handle(), 300), DWORD(WAIT_TIMEOUT)) << "stop returned mid-request";
    EXPECT_EQ(hold.outcome(), Hold::kWaiting) << "the held read failed with " << hold.error();

    hold.Release();
    ASSERT_TRUE(client.Join());
    EXPECT_TRUE(outcome.replied) << "error " << outcome.error;
    EXPECT_EQ(outcome.started, 1u);
    EXPECT_TRUE(stop.Join());
    EXPECT_EQ(hold.outcome(), Hold::kReleased);
    const std::vector<std::wstring> expected = {HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 5 1 468 932")};
    EXPECT_EQ(recorders.WaitFor(1), expected);
}

// A client that reaches the instance between its creation and the thread's
// first wait.
struct EarlyClientCase {
    const char* name;
    bool writesBeforeTheWait; // its request, then it closes before the wait
    bool transacts;           // stays connected and sends its request once the thread runs
};

const EarlyClientCase kEarlyClientCases[] = {
    // The wait fails with ERROR_NO_DATA: the instance is disconnected.
    {"ConnectsAndCloses", false, false},
    {"WritesItsRequestAndCloses", true, false},
    // The wait fails with ERROR_PIPE_CONNECTED, which counts as a connection.
    {"ConnectsAndStays", false, true},
};

// The case's name, not a byte dump of the struct, in the listed test names.
void PrintTo(const EarlyClientCase& c, std::ostream* os) { *os << c.name; }

class AttachServerEarlyClient : public AttachServerThread, public ::testing::WithParamInterface<EarlyClientCase> {};

TEST_P(AttachServerEarlyClient, IsHandledAndTheNextClientIsServed)
{
    const EarlyClientCase& c = GetParam();
    Recorders recorders;
    HANDLE pipe = CreateNamedPipeW(PipeClient::kPipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, sizeof(AttachReply), sizeof(AttachRequest), 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    AttachRequestHandler* handler = new AttachRequestHandler{nullptr, 0, pipe, 0, kNotInPipeCall};

    DWORD error = 0;
    HANDLE early = PipeClient::Open(&error, 0);
    ASSERT_NE(early, INVALID_HANDLE_VALUE) << error;
    const std::vector<std::uint8_t> earlyRequest = Bytes({7, 0, 70, 0, 71, 0});
    if (c.writesBeforeTheWait) {
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(early, earlyRequest.data(), DWORD(earlyRequest.size()), &written, nullptr));
    }
    if (!c.transacts) {
        CloseHandle(early);
        early = INVALID_HANDLE_VALUE;
    }

    handler->thread = CreateThread(nullptr, 0, AttachRequestHandlerThreadProc, handler, 0, &handler->threadId);
    ASSERT_NE(handler->thread, nullptr);
    std::vector<std::wstring> expected;
    if (c.transacts) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(early, &mode, nullptr, nullptr);
        AttachReply reply = {0xEEEEEEEE};
        DWORD got = 0;
        EXPECT_TRUE(TransactNamedPipe(early, const_cast<std::uint8_t*>(earlyRequest.data()),
                                      DWORD(earlyRequest.size()), &reply, sizeof reply, &got, nullptr))
            << GetLastError();
        EXPECT_EQ(reply.started, 1u);
        CloseHandle(early);
        expected.push_back(HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 7 0 70 71"));
    }

    PipeClient::Outcome next = PipeClient::Transact(Bytes({8, 0, 80, 0, 81, 0}));
    EXPECT_TRUE(next.replied) << "open failed " << next.openFailed << ", error " << next.error;
    EXPECT_EQ(next.started, 1u);
    expected.push_back(HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 8 0 80 81"));
    std::vector<std::wstring> lines = recorders.WaitFor(expected.size());
    EXPECT_EQ(lines, expected);

    KestruneUtils_StopAttachToProcessRequestHandlerThread(handler);
}

INSTANTIATE_TEST_SUITE_P(Clients, AttachServerEarlyClient, ::testing::ValuesIn(kEarlyClientCases),
                         [](const ::testing::TestParamInfo<EarlyClientCase>& info) {
                             return std::string(info.param.name);
                         });

// A server instance of the test's own, with the thread started on it.
AttachRequestHandler* StartThreadOnOwnInstance()
{
    HANDLE pipe = CreateNamedPipeW(PipeClient::kPipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, sizeof(AttachReply), sizeof(AttachRequest), 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    AttachRequestHandler* handler = new AttachRequestHandler{nullptr, 0, pipe, 0, kNotInPipeCall};
    handler->thread = CreateThread(nullptr, 0, AttachRequestHandlerThreadProc, handler, 0, &handler->threadId);
    return handler;
}

// A stop that comes once a client is connected, before the thread reads its
// request.
struct StopAfterConnectCase {
    const char* name;
    bool sendsRequest; // before the stop; otherwise the client stays silent
};

const StopAfterConnectCase kStopAfterConnectCases[] = {
    // The request is already in the pipe: it is served, as a request being
    // served is finished before the thread ends.
    {"RequestInThePipeIsServed", true},
    // Nothing to read: the thread's read blocks and the stop cancels it.
    {"SilentClientDoesNotHoldTheStop", false},
};

void PrintTo(const StopAfterConnectCase& c, std::ostream* os) { *os << c.name; }

class AttachServerStopAfterConnect : public AttachServerThread,
                                     public ::testing::WithParamInterface<StopAfterConnectCase> {};

TEST_P(AttachServerStopAfterConnect, ServesWhatHasArrivedAndStops)
{
    const StopAfterConnectCase& c = GetParam();
    Recorders recorders;
    AttachRequestHandler* handler = StartThreadOnOwnInstance();
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->thread, nullptr);
    // Hold the thread in its wait for a client as a stop's cancel does: it
    // cannot leave that call while the state is kWakingPipeCall. A stop's own
    // wake-up finds no kInPipeCall meanwhile and keeps retrying.
    bool held = false;
    for (int i = 0; i < 60000 && !held; ++i) {
        held = InterlockedCompareExchange(&handler->pipeCall, kWakingPipeCall, kInPipeCall) == kInPipeCall;
        if (!held)
            Sleep(1);
    }
    ASSERT_TRUE(held) << "the thread never began its wait";

    // The client: its request in the pipe (or nothing), then its read of the
    // reply pending, so a reply sent just before the disconnection arrives.
    HANDLE client = CreateFileW(PipeClient::kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD mode = PIPE_READMODE_MESSAGE;
    EXPECT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    OVERLAPPED io = {};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(io.hEvent, nullptr);
    DWORD done = 0;
    if (c.sendsRequest) {
        const std::vector<std::uint8_t> request = Bytes({9, 0, 90, 0, 91, 0});
        const bool wrote = WriteFile(client, request.data(), DWORD(request.size()), nullptr, &io) ||
                           GetLastError() == ERROR_IO_PENDING;
        ASSERT_TRUE(wrote && GetOverlappedResult(client, &io, &done, TRUE)) << GetLastError();
        ASSERT_EQ(done, DWORD(sizeof(AttachRequest)));
    }
    AttachReply reply = {0xEEEEEEEE};
    ResetEvent(io.hEvent);
    ASSERT_FALSE(ReadFile(client, &reply, sizeof reply, nullptr, &io));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));

    auto stopCall = [&] { KestruneUtils_StopAttachToProcessRequestHandlerThread(handler); };
    Thread stop(&stopCall);
    for (int i = 0; i < 6000 && InterlockedCompareExchange(&handler->stopRequested, 0, 0) == 0; ++i)
        Sleep(10);
    ASSERT_NE(InterlockedCompareExchange(&handler->stopRequested, 0, 0), 0) << "the stop never came";
    // Let the thread go on from its connection with the stop asked for.
    EXPECT_EQ(InterlockedCompareExchange(&handler->pipeCall, kInPipeCall, kWakingPipeCall), LONG(kWakingPipeCall));

    const bool stopped = stop.Join();
    EXPECT_TRUE(stopped) << "the stop hangs";
    // The instance is closed by now, so an unanswered read has failed; after a
    // hung stop, the client's going ends the thread's read.
    if (!stopped)
        CancelIoEx(client, &io);
    const bool replied = GetOverlappedResult(client, &io, &done, TRUE) != FALSE;
    const DWORD error = replied ? 0 : GetLastError();
    CloseHandle(io.hEvent);
    CloseHandle(client);
    if (c.sendsRequest) {
        EXPECT_TRUE(replied) << "no reply, error " << error;
        EXPECT_EQ(done, DWORD(sizeof reply));
        EXPECT_EQ(reply.started, 1u);
        const std::vector<std::wstring> expected = {HelperCommandLine(L"KestruneAttachHelper64.exe", L"1 9 0 90 91")};
        EXPECT_EQ(recorders.WaitFor(1), expected);
    } else {
        EXPECT_FALSE(replied);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, AttachServerStopAfterConnect, ::testing::ValuesIn(kStopAfterConnectCases),
                         [](const ::testing::TestParamInfo<StopAfterConnectCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// The server's directory lookup, replaced: this program's directory, where the
// recorders are, after the hold a case has set up.
std::wstring GetHostExecutableDirectory()
{
    if (Hold* hold = static_cast<Hold*>(InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_hold), nullptr)))
        hold->Wait();
    return DirectoryOf(ModulePath());
}
