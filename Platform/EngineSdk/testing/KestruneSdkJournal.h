// Reads the stand-in engine library's journal: UTF-16LE records, each ending
// in a zero character.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace KestruneTesting {

// Returns the records in file order. A journal that is missing or cannot be opened yields an empty
// list, not an error; write sharing lets it be read while another handle still writes it.
inline std::vector<std::wstring> ReadJournal(const std::wstring& path)
{
    std::vector<std::wstring> records;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return records;
    std::wstring data;
    wchar_t chunk[2048];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        data.append(chunk, got / sizeof(wchar_t));
    CloseHandle(file);
    size_t start = 0;
    // Splits at each zero character. For example, "ab\0\0c" gives "ab", then "", and finally
    // "c<unterminated>".
    for (size_t end; (end = data.find(L'\0', start)) != std::wstring::npos; start = end + 1)
        records.push_back(data.substr(start, end - start));
    // Marks trailing text that has no zero so a record cut off mid-write stays visible.
    if (start < data.size())
        records.push_back(data.substr(start) + L"<unterminated>");
    return records;
}

} // namespace KestruneTesting
