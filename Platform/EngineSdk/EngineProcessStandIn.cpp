// Stand-in for the engine's own process, for the check of the assembled
// dist/ folder (tools/check-dist.py). Run from a copy of dist/windows, with
// the stand-in engine library of both bitnesses beside it, it loads the
// KestruneUtils library of its own bitness from its own folder, as the
// engine's process does, starts the attach request handler, sends one request
// for a target of the bitness named on its command line and checks that the
// attach helper of that bitness, from that folder, made its engine calls.
//
// Usage: EngineProcessStandIn<bits>.exe <targetIs32Bit>
// Exit code 0 when everything held; each fault is printed.
#include "TestProcess.h"
#include "KestruneSdkJournal.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KestruneDbgSrv";
constexpr unsigned kBits = sizeof(void*) * 8;
// An initId whose low half has its top bit set: the server writes it as a
// negative number, the helper takes its 32-bit pattern back.
constexpr std::uint32_t kInitLow = 0x80000005u;
constexpr std::uint32_t kInitHigh = 3;

typedef void*(WINAPI* StartFn)();
typedef void(WINAPI* StopFn)(void*);

int faults = 0;

void Fault(const std::wstring& text)
{
    std::fwprintf(stderr, L"EngineProcessStandIn%u: %ls\n", kBits, text.c_str());
    ++faults;
}

std::wstring Visible(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text)
        out += c == L'\r' ? std::wstring(L"\\r") : c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
    return out;
}

// One request by a transaction (a separate write and read can lose the reply,
// which the server sends just before it disconnects); the reply's `started`,
// or -1 when none came.
long long Request(std::uint32_t targetPid, std::uint32_t targetIs32Bit, std::uint32_t mainPid)
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 600 && pipe == INVALID_HANDLE_VALUE; ++tries) {
        pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE && !WaitNamedPipeW(kPipeName, 100))
            Sleep(100);
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        Fault(L"cannot connect to the pipe, error " + std::to_wstring(GetLastError()));
        return -1;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::uint32_t request[6] = {kInitLow, kInitHigh, targetPid, targetIs32Bit, mainPid, 0};
    std::uint32_t reply[4] = {};
    DWORD got = 0;
    long long started = -1;
    if (TransactNamedPipe(pipe, request, sizeof request, reply, sizeof reply, &got, nullptr) && got == 4)
        started = reply[0];
    else
        Fault(L"no 4-byte reply (" + std::to_wstring(got) + L" bytes, error " + std::to_wstring(GetLastError()) +
              L")");
    CloseHandle(pipe);
    return started;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        Fault(L"usage: EngineProcessStandIn <targetIs32Bit>");
        return 2;
    }
    const bool target32 = std::wcstoul(argv[1], nullptr, 10) != 0;
    const unsigned helperBits = target32 ? 32 : 64;
    const std::wstring dir = KestruneTesting::DirectoryOf(KestruneTesting::ModulePath());
    const std::wstring tag = std::to_wstring(kBits) + L"-" + std::to_wstring(helperBits);
    const std::wstring journal[2] = {dir + L"\\journal32 host" + tag + L".bin", dir + L"\\journal64 host" + tag + L".bin"};
    DeleteFileW(journal[0].c_str());
    DeleteFileW(journal[1].c_str());
    SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL", nullptr);
    SetEnvironmentVariableW(L"KESTRUNE_SDK_ATTACH_ERROR", nullptr);
    SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL32", journal[0].c_str());
    SetEnvironmentVariableW(L"KESTRUNE_SDK_JOURNAL64", journal[1].c_str());

    const std::wstring library = dir + L"\\KestruneUtils" + std::to_wstring(kBits) + L".dll";
    HMODULE utils = LoadLibraryW(library.c_str());
    if (!utils) {
        Fault(L"cannot load " + library + L", error " + std::to_wstring(GetLastError()));
        return 1;
    }
    auto start = reinterpret_cast<StartFn>(
        reinterpret_cast<void*>(GetProcAddress(utils, "KestruneUtils_StartAttachToProcessRequestHandlerThread")));
    auto stop = reinterpret_cast<StopFn>(
        reinterpret_cast<void*>(GetProcAddress(utils, "KestruneUtils_StopAttachToProcessRequestHandlerThread")));
    if (!start || !stop) {
        Fault(L"the library lacks its exports");
        return 1;
    }
    void* handler = start();
    if (!handler) {
        Fault(L"the start export gave null");
        return 1;
    }
    // This process is both the target and the engine's main process: the
    // helper can open it with the rights it asks for.
    const DWORD me = GetCurrentProcessId();
    const long long started = Request(me, target32 ? 1 : 0, me);
    stop(handler);
    if (started != 1)
        Fault(L"the reply's started is " + std::to_wstring(started) + L", expected 1");

    const std::wstring pid = std::to_wstring(me);
    const std::vector<std::wstring> expected = {
        L"InitById 1 " + std::to_wstring((std::uint64_t(kInitHigh) << 32) | kInitLow) + L" pid=" + pid +
            L" access=0x00000040 0 3",
        L"WriteLogW KestruneAttachHelper: enter\r\n",
        L"AttachToProcess pid=" + pid + L" access=0x0010047A",
        L"WriteLogW Both OpenProcess() and KestruneSDK_AttachToProcess() returned OK with pid = " + pid + L"\n",
        L"WriteLogW KestruneAttachHelper: exit\r\n",
    };
    const int want = target32 ? 0 : 1;
    std::vector<std::wstring> records[2];
    if (started == 1) {
        // The helper runs on its own; a guard against a helper that never ends.
        for (int waited = 0; waited < 60000; waited += 20) {
            records[0] = KestruneTesting::ReadJournal(journal[0]);
            records[1] = KestruneTesting::ReadJournal(journal[1]);
            if (records[want].size() >= expected.size() || !records[1 - want].empty())
                break;
            Sleep(20);
        }
        if (records[want] != expected) {
            Fault(L"the " + std::to_wstring(helperBits) + L"-bit engine library's journal differs:");
            for (const auto& r : records[want])
                Fault(L"  got:      " + Visible(r));
            for (const auto& r : expected)
                Fault(L"  expected: " + Visible(r));
        }
        if (!records[1 - want].empty())
            Fault(L"the " + std::to_wstring(target32 ? 64 : 32) + L"-bit engine library was called: the helper of the "
                  L"wrong bitness ran (" + Visible(records[1 - want].front()) + L")");
    }
    FreeLibrary(utils);
    if (!faults)
        std::wprintf(L"EngineProcessStandIn%u: a %u-bit target request started KestruneAttachHelper%u.exe\n", kBits,
                     helperBits, helperBits);
    return faults ? 1 : 0;
}
