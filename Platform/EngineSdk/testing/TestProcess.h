// Process and file helpers for tests that run real programs under Windows
// (or wine) and read their exact exit codes from this side.
#pragma once

#include <windows.h>

#include <string>

namespace KestruneTesting {

// A path from the build system (a unix path under wine) as a Windows path.
inline std::wstring WindowsPath(const char* buildPath)
{
    std::wstring path;
    for (const char* p = buildPath; *p; ++p)
        path += wchar_t(static_cast<unsigned char>(*p) == '/' ? '\\' : static_cast<unsigned char>(*p));
    if (!path.empty() && path[0] == L'\\')
        path = L"Z:" + path;
    return path;
}

// Puts a build directory in front of PATH, so that programs started by the
// test (and the test itself) find the DLLs built there.
inline void PrependToPath(const char* buildDir)
{
    wchar_t path[32768];
    DWORD n = GetEnvironmentVariableW(L"PATH", path, 32768);
    std::wstring value = WindowsPath(buildDir) + L";" + std::wstring(path, n < 32768 ? n : 0);
    SetEnvironmentVariableW(L"PATH", value.c_str());
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

inline std::wstring ModulePath(HMODULE module = nullptr)
{
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(module, &path[0], DWORD(path.size()));
    path.resize(n < path.size() ? n : 0);
    return path;
}

inline std::wstring DirectoryOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

struct ProcessResult {
    bool started = false;
    DWORD createError = 0;
    DWORD exitCode = 0;
    DWORD pid = 0;
};

// Starts a command line (program path first, as the caller writes it) and,
// unless the caller takes the handle, waits for it and reads its exit code.
inline HANDLE StartProcess(const std::wstring& commandLine, DWORD* pid = nullptr, DWORD* createError = nullptr,
                           const wchar_t* currentDirectory = nullptr)
{
    std::wstring buffer = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, currentDirectory, &si, &pi)) {
        if (createError)
            *createError = GetLastError();
        return nullptr;
    }
    CloseHandle(pi.hThread);
    if (pid)
        *pid = pi.dwProcessId;
    return pi.hProcess;
}

inline ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000,
                                const wchar_t* currentDirectory = nullptr)
{
    ProcessResult result;
    HANDLE process = StartProcess(commandLine, &result.pid, &result.createError, currentDirectory);
    if (!process)
        return result;
    result.started = true;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 0xDEAD);
        WaitForSingleObject(process, INFINITE);
    }
    GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
    return result;
}

// A fresh, empty directory under %TEMP% whose name holds blanks.
inline std::wstring MakeTempDirectory(const std::wstring& stem)
{
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    for (unsigned i = 0;; ++i) {
        std::wstring dir = base + stem + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
}

// Removes a directory made by MakeTempDirectory and the files in it.
inline void RemoveTempDirectory(const std::wstring& dir)
{
    if (dir.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                DeleteFileW((dir + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

// The whole content of a UTF-16LE file, or nothing when it cannot be read.
inline bool ReadWideFile(const std::wstring& path, std::wstring* text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    text->clear();
    wchar_t chunk[1024];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text->append(chunk, got / sizeof(wchar_t));
    CloseHandle(file);
    return true;
}

// Sets (or with null, removes) an environment variable for this process and
// the processes it starts; the old value comes back when the object goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value) : m_name(name)
    {
        wchar_t old[4096];
        DWORD n = GetEnvironmentVariableW(name, old, 4096);
        m_had = n > 0 && n < 4096;
        if (m_had)
            m_old.assign(old, n);
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring m_name;
    std::wstring m_old;
    bool m_had = false;
};

} // namespace KestruneTesting
