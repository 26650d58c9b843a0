// Throughput and latency of the attach request server, printed, never
// asserted: N client threads x M requests against a host process serving
// with H handlers, first with no attach helper beside the host (the pure
// server path), then with the real helper there; and how long the stop
// export takes for an idle handler.
//
//   attach_bench [--clients N] [--requests M] [--present-requests P] [--handlers H]
#include "PipeClient.h"
#include "TestProcess.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace KestruneTesting;

namespace {

// Signatures of the two exports LoadUtils resolves: start returns an opaque handler pointer, null
// when it could not start, which is later handed to stop.
typedef void*(__stdcall* StartFn)();
typedef void(__stdcall* StopFn)(void*);

const wchar_t kUtilsDll[] = KESTRUNE_UTILS_DLL;

// Seconds from the performance counter, with the frequency queried once on the first call, so
// every client thread shares one conversion.
double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(frequency.QuadPart);
}

// Takes the vector by value so sorting leaves the caller's samples alone, and picks the nearest
// rank with rounding: for 200 samples and p = 0.99 the index is 0.99 * 199 + 0.5 = 197.51, so 197,
// while p = 1.0 gives the maximum; an empty set reports 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Succeeds only when the library loads and both exports resolve; on failure the out parameters may
// still have been written.
bool LoadUtils(const std::wstring& dir, StartFn* start, StopFn* stop)
{
    HMODULE module = LoadLibraryW((dir + L"\\" + kUtilsDll).c_str());
    if (!module)
        return false;
    *start = reinterpret_cast<StartFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "KestruneUtils_StartAttachToProcessRequestHandlerThread")));
    *stop = reinterpret_cast<StopFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "KestruneUtils_StopAttachToProcessRequestHandlerThread")));
    return *start && *stop;
}

// Child role: serve with `handlers` handlers until told to stop.
int HostRole(const char* name, int handlers)
{
    // Child role started by RunScenario with the event base name and handler count it chose; exits
    // 2 when the library or either event is missing, and 3 when a start returns null.
    StartFn start = nullptr;
    StopFn stop = nullptr;
    if (!LoadUtils(DirectoryOf(ModulePath()), &start, &stop))
        return 2;
    std::wstring base;
    for (const char* p = name; *p; ++p)
        base += wchar_t(*p);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (base + L".ready").c_str());
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, (base + L".stop").c_str());
    if (!ready || !quit)
        return 2;
    std::vector<void*> started;
    for (int i = 0; i < handlers; ++i) {
        void* handler = start();
        if (!handler)
            return 3;
        started.push_back(handler);
    }
    // Signalled only after every handler has started, so no client of the parent connects before
    // all instances exist.
    SetEvent(ready);
    WaitForSingleObject(quit, INFINITE);
    for (void* handler : started)
        stop(handler);
    return 0;
}

// One per client thread, so the threads never share counters; expected is the reply's started
// value a request must get to count as served.
struct ClientWork {
    int requests = 0;
    std::uint32_t expected = 0;
    std::uint32_t index = 0;
    std::vector<double> roundTrips;
    int lost = 0;
};

DWORD WINAPI ClientThread(LPVOID parameter)
{
    ClientWork* work = static_cast<ClientWork*>(parameter);
    // A target that does not exist, so a started helper ends at once; the
    // helper of this tree's bitness, the one beside the bench.
    std::vector<std::uint8_t> request(24, 0);
    // The 24-byte request is six little 32-bit words: the thread index, then zero, the target, the
    // bitness flag matching this build, this process's id, and a zero reserved word.
    const std::uint32_t is32Bit = sizeof(void*) == 4 ? 1 : 0;
    const std::uint32_t words[6] = {work->index, 0, 0xFFFFFFF0u, is32Bit, GetCurrentProcessId(), 0};
    std::memcpy(request.data(), words, sizeof words);
    for (int i = 0; i < work->requests; ++i) {
        double t0 = Now();
        PipeClient::Outcome outcome = PipeClient::Transact(request);
        double t1 = Now();
        // No reply or a started value other than expected counts as lost; only served requests add
        // a round trip, in milliseconds.
        if (!outcome.replied || outcome.started != work->expected)
            ++work->lost;
        else
            work->roundTrips.push_back((t1 - t0) * 1000.0);
    }
    return 0;
}

bool RunScenario(const char* title, const std::wstring& hostExe, int handlers, int clients, int requests,
                 std::uint32_t expected)
{
    // Process id plus tick count keeps the event names of successive scenarios apart.
    std::wstring name = L"KestruneBench." + std::to_wstring(GetCurrentProcessId()) + L"." +
                        std::to_wstring(GetTickCount());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L".ready").c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (name + L".stop").c_str());
    HANDLE host = StartProcess(Quoted(hostExe) + L" --host " + name + L" " + std::to_wstring(handlers));
    HANDLE both[2] = {ready, host};
    // Index 0 is the host's ready event; its exit, a timeout or a failed launch all count as not
    // started.
    if (!host || WaitForMultipleObjects(2, both, FALSE, 60000) != WAIT_OBJECT_0) {
        std::printf("%s: host did not start\n", title);
        return false;
    }
    std::vector<ClientWork> work(static_cast<size_t>(clients));
    std::vector<HANDLE> threads;
    // Elapsed time spans thread creation to the last thread's end, so requests per second is
    // served count over that span.
    double t0 = Now();
    for (int i = 0; i < clients; ++i) {
        work[size_t(i)].requests = requests;
        work[size_t(i)].expected = expected;
        work[size_t(i)].index = std::uint32_t(i);
        threads.push_back(CreateThread(nullptr, 0, ClientThread, &work[size_t(i)], 0, nullptr));
    }
    // One wait covers all threads, which is why main caps clients at MAXIMUM_WAIT_OBJECTS.
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
    double elapsed = Now() - t0;
    for (HANDLE thread : threads)
        CloseHandle(thread);
    // The host stops its handlers and exits only after this; if it is still running after 60 s,
    // the printed exit code is STILL_ACTIVE.
    SetEvent(quit);
    WaitForSingleObject(host, 60000);
    DWORD hostExit = 0xFFFFFFFF;
    GetExitCodeProcess(host, &hostExit);
    CloseHandle(host);
    CloseHandle(ready);
    CloseHandle(quit);

    std::vector<double> all;
    int lost = 0;
    for (const ClientWork& w : work) {
        all.insert(all.end(), w.roundTrips.begin(), w.roundTrips.end());
        lost += w.lost;
    }
    std::printf("%-16s %2d handlers %2d clients x %4d requests: %5d served, %d lost, %.2f s, %.0f requests/s, "
                "round trip p50 %.2f ms p99 %.2f ms max %.2f ms (host exit %lu)\n",
                title, handlers, clients, requests, int(all.size()), lost, elapsed, double(all.size()) / elapsed,
                Percentile(all, 0.50), Percentile(all, 0.99), Percentile(all, 1.0), hostExit);
    std::fflush(stdout);
    // True only when no request was lost.
    return lost == 0;
}

// Times a stop right after start, when the thread may not yet be waiting for a client, and after
// 100 ms idle; failed starts are skipped, so the printed round count can fall below rounds.
void StopLatency(int rounds)
{
    StartFn start = nullptr;
    StopFn stop = nullptr;
    if (!LoadUtils(DirectoryOf(ModulePath()), &start, &stop)) {
        std::printf("stop latency: library not loaded\n");
        return;
    }
    for (DWORD idleMs : {0u, 100u}) {
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            void* handler = start();
            if (!handler)
                continue;
            Sleep(idleMs);
            double t0 = Now();
            stop(handler);
            times.push_back((Now() - t0) * 1000.0);
        }
        std::printf("stop of an idle handler, %3lu ms after start: %d rounds, p50 %.2f ms p99 %.2f ms max %.2f ms\n",
                    idleMs, int(times.size()), Percentile(times, 0.5), Percentile(times, 0.99),
                    Percentile(times, 1.0));
    }
    std::fflush(stdout);
}

// Scans for a name followed by a value; a name given last has no value and is ignored, and a
// non-numeric value reads as 0.
int Argument(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked first because RunScenario relaunches this program as "--host name handlers".
    if (argc >= 4 && std::strcmp(argv[1], "--host") == 0)
        return HostRole(argv[2], std::atoi(argv[3]));
    // Clamped to 1..MAXIMUM_WAIT_OBJECTS, so --clients 100 runs 64 threads.
    const int clients = std::min(std::max(Argument(argc, argv, "--clients", 8), 1), MAXIMUM_WAIT_OBJECTS);
    const int requests = Argument(argc, argv, "--requests", 200);
    const int presentRequests = Argument(argc, argv, "--present-requests", requests);
    const int handlers = Argument(argc, argv, "--handlers", clients);

    StopLatency(20);

    // Helper missing: a copy of this program and the library alone in a directory.
    std::wstring dir = MakeTempDirectory(L"kestrune bench host");
    std::wstring copy = dir + L"\\attach_bench.exe";
    CopyFileW(ModulePath().c_str(), copy.c_str(), FALSE);
    CopyFileW((DirectoryOf(ModulePath()) + L"\\" + kUtilsDll).c_str(), (dir + L"\\" + kUtilsDll).c_str(), FALSE);
    // Run with the requested handlers and again with one handler, so every client queues on a
    // single instance; no helper exists beside the copy, so replies must carry 0.
    bool complete = RunScenario("helper missing", copy, handlers, clients, requests, 0);
    complete = RunScenario("helper missing", copy, 1, clients, requests, 0) && complete;
    RemoveTempDirectory(dir);

    // Helper present: this program's own directory holds the real helper and the engine library.
    if (presentRequests > 0)
        complete = RunScenario("helper present", ModulePath(), handlers, clients, presentRequests, 1) && complete;
    // Exits 1 when any scenario lost a request or its host never signalled ready.
    return complete ? 0 : 1;
}
