// Stand-in for the engine library, used by tests only.
//
// Every call is appended to a journal (the file named by KESTRUNE_SDK_JOURNAL)
// as one UTF-16LE record ending in a zero character, so texts keep their line
// ends byte for byte (KESTRUNE_SDK_JOURNAL32 / 64 name one per bitness).
// Results are scripted through the environment:
//   KESTRUNE_SDK_ATTACH_ERROR  set: KestruneSDK_AttachToProcess returns 0 and
//                              leaves this last-error code; unset: returns 1
//   KESTRUNE_SDK_ENTRY_RESULT  value the three entry functions return (0)
// Every other return leaves kKestruneSdkNoiseError as the last error, so a
// caller that reads GetLastError too late sees the wrong number.
#define KESTRUNESDK_BUILDING
#include "kestrunesdk.h"
#include "KestruneSdkStandIn.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <cwchar>
#include <cstdlib>
#include <string>

namespace {

std::wstring Env(const wchar_t* name, bool* present = nullptr)
{
    wchar_t small[512];
    DWORD n = GetEnvironmentVariableW(name, small, 512);
    if (present)
        *present = n != 0;
    if (n == 0)
        return {};
    if (n < 512)
        return std::wstring(small, n);
    std::wstring big(n, L'\0');
    n = GetEnvironmentVariableW(name, &big[0], n);
    big.resize(n);
    return big;
}

unsigned long EnvNumber(const wchar_t* name, unsigned long fallback, bool* present = nullptr)
{
    bool has = false;
    std::wstring text = Env(name, &has);
    if (present)
        *present = has;
    if (!has)
        return fallback;
    return std::wcstoul(text.c_str(), nullptr, 0);
}

void Journal(const std::wstring& record)
{
    // KESTRUNE_SDK_JOURNAL32 / 64, when set, take this bitness's records
    // instead, so a test sees which build of the library (and so which
    // program's bitness) made a call.
    std::wstring path = Env(sizeof(void*) == 8 ? L"KESTRUNE_SDK_JOURNAL64" : L"KESTRUNE_SDK_JOURNAL32");
    if (path.empty())
        path = Env(L"KESTRUNE_SDK_JOURNAL");
    if (path.empty())
        return;
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    // One write per record, terminator included, so concurrent writers never interleave.
    WriteFile(file, record.c_str(), DWORD((record.size() + 1) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

std::wstring Unsigned(unsigned long long value)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%llu", value);
    return text;
}

std::wstring Signed(long long value)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%lld", value);
    return text;
}

std::wstring Hex(unsigned long value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", value);
    return text;
}

typedef BOOL(WINAPI* CompareObjectHandlesFn)(HANDLE, HANDLE);

// The id of the process behind a handle that lacks the query rights (the
// main process handle has PROCESS_DUP_HANDLE only): the process that a
// handle of our own refers to as well.
DWORD FindProcessId(HANDLE process)
{
    auto same = reinterpret_cast<CompareObjectHandlesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
    if (!same)
        return 0;
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        HANDLE candidate = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!candidate)
            continue;
        if (same(process, candidate))
            found = entry.th32ProcessID;
        CloseHandle(candidate);
    }
    CloseHandle(snapshot);
    return found;
}

typedef NTSTATUS(NTAPI* NtQueryObjectFn)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// Which process a handle refers to and with what rights it was opened:
// "null", or "pid=<id> access=0x<mask>".
std::wstring DescribeProcessHandle(HANDLE process)
{
    if (!process)
        return L"null";
    std::wstring pid = L"?";
    DWORD id = GetProcessId(process);
    if (id == 0)
        id = FindProcessId(process);
    if (id != 0)
        pid = Unsigned(id);
    std::wstring access = L"?";
    auto query = reinterpret_cast<NtQueryObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION info = {};
    if (query && query(process, ObjectBasicInformation, &info, sizeof info, nullptr) >= 0) {
        // The system grants the limited query right along with the full one
        // by itself; report what the caller asked for.
        ACCESS_MASK granted = info.GrantedAccess;
        if (granted & PROCESS_QUERY_INFORMATION)
            granted &= ~ACCESS_MASK(PROCESS_QUERY_LIMITED_INFORMATION);
        access = Hex(granted);
    }
    return L"pid=" + pid + L" access=" + access;
}

int Entry(const wchar_t* name, void* window, void* instance, wchar_t* commandLine, int show)
{
    Journal(std::wstring(name) + L" " + Unsigned(reinterpret_cast<ULONG_PTR>(window)) + L" " +
            Unsigned(reinterpret_cast<ULONG_PTR>(instance)) + L" " + Signed(show) + L" " +
            (commandLine ? commandLine : L"(null)"));
    int result = int(EnvNumber(L"KESTRUNE_SDK_ENTRY_RESULT", 0));
    SetLastError(kKestruneSdkNoiseError);
    return result;
}

} // namespace

KESTRUNESDK_API int __stdcall KestruneSDK_InitById(int initKind, std::uint64_t initId, HANDLE mainProcess,
                                                   int reserved1, int reserved2)
{
    Journal(L"InitById " + Signed(initKind) + L" " + Unsigned(initId) + L" " + DescribeProcessHandle(mainProcess) +
            L" " + Signed(reserved1) + L" " + Signed(reserved2));
    SetLastError(kKestruneSdkNoiseError);
    return 1;
}

KESTRUNESDK_API int __stdcall KestruneSDK_WriteLogW(const wchar_t* text)
{
    Journal(std::wstring(L"WriteLogW ") + (text ? text : L"(null)"));
    SetLastError(kKestruneSdkNoiseError);
    return 1;
}

KESTRUNESDK_API int __stdcall KestruneSDK_AttachToProcess(HANDLE targetProcess)
{
    Journal(L"AttachToProcess " + DescribeProcessHandle(targetProcess));
    bool fail = false;
    unsigned long error = EnvNumber(L"KESTRUNE_SDK_ATTACH_ERROR", 0, &fail);
    if (fail) {
        SetLastError(error);
        return 0;
    }
    SetLastError(kKestruneSdkNoiseError);
    return 1;
}

KESTRUNESDK_API int __stdcall KestruneSDK_DbgInfoProviderW(void* window, void* instance, wchar_t* commandLine,
                                                           int show)
{
    return Entry(L"DbgInfoProviderW", window, instance, commandLine, show);
}

KESTRUNESDK_API int __stdcall KestruneSDK_KestruneDebuggerW(void* window, void* instance, wchar_t* commandLine,
                                                            int show)
{
    return Entry(L"KestruneDebuggerW", window, instance, commandLine, show);
}

KESTRUNESDK_API int __stdcall KestruneSDK_AsyncSymbolsLoaderW(void* window, void* instance, wchar_t* commandLine,
                                                              int show)
{
    return Entry(L"AsyncSymbolsLoaderW", window, instance, commandLine, show);
}
