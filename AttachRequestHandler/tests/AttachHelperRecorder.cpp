// Stands in for an attach helper beside the host executable: records the
// command line it was started with into %KESTRUNE_RECORDER_DIR%\<pid>.cmdline
// (UTF-16LE, no terminator) and exits.
#include <windows.h>

#include <string>

int main()
{
    wchar_t dir[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"KESTRUNE_RECORDER_DIR", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 2;
    std::wstring base = std::wstring(dir, n) + L"\\" + std::to_wstring(GetCurrentProcessId());
    std::wstring partial = base + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const wchar_t* commandLine = GetCommandLineW();
    DWORD written = 0;
    WriteFile(file, commandLine, DWORD(lstrlenW(commandLine) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    // Appears whole or not at all.
    return MoveFileExW(partial.c_str(), (base + L".cmdline").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
