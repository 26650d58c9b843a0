// What the recorder helpers beside the host executable write: one file per
// started helper, holding the command line it was started with.
#pragma once

#include "TestProcess.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace KestruneTesting {

class Recorders {
public:
    Recorders()
        : m_dir(MakeTempDirectory(L"kestrune recorders")),
          m_env(L"KESTRUNE_RECORDER_DIR", m_dir.c_str())
    {
    }
    ~Recorders() { RemoveTempDirectory(m_dir); }

    std::vector<std::wstring> Lines() const
    {
        std::vector<std::wstring> lines;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((m_dir + L"\\*.cmdline").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return lines;
        do {
            std::wstring text;
            if (ReadWideFile(m_dir + L"\\" + found.cFileName, &text))
                lines.push_back(text);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Waits (bounded) until `count` helpers have written their lines.
    std::vector<std::wstring> WaitFor(size_t count) const
    {
        std::vector<std::wstring> lines;
        for (int i = 0; i < 1200; ++i) {
            lines = Lines();
            if (lines.size() >= count)
                break;
            Sleep(25);
        }
        return lines;
    }

private:
    std::wstring m_dir;
    ScopedEnvironment m_env;
};

// The command line a helper beside this program is started with.
inline std::wstring HelperCommandLine(const wchar_t* helper, const wchar_t* numbers)
{
    return L"\"" + DirectoryOf(ModulePath()) + L"\\" + helper + L"\" " + numbers;
}

} // namespace KestruneTesting
