/*
 * Text helpers: a case-insensitive replace that uses the platform's letter case, ASCII-only
 * comparison and lower-casing, a file-name split on backslash or colon, and a test that a path
 * names a file, following a link to its target.
 */
#include "RadStudio/SysUtils.hpp"

#include <cwctype>

namespace System {

static wchar_t upperAscii(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

static wchar_t upperAny(wchar_t c)
{
    // Letter case in the sense of the platform's case-insensitive replace.
    wchar_t buf[2] = {c, 0};
    // Uppercases the single character in place; the buffer's second slot is only a terminator.
    CharUpperBuffW(buf, 1);
    return buf[0];
}

WideString ReplaceText(const WideString& text, const WideString& from, const WideString& to)
{
    if (from.empty())
        return text;
    WideString r;
    size_t i = 0;
    // Scans left to right and jumps past each match, so matches never overlap and inserted text is
    // never searched again: replacing "a" with "aa" in "aa" gives "aaaa".
    while (i < text.size()) {
        bool match = i + from.size() <= text.size();
        for (size_t k = 0; match && k < from.size(); ++k)
            match = upperAny(text[i + k]) == upperAny(from[k]);
        if (match) {
            r += to;
            i += from.size();
        } else {
            r += text[i++];
        }
    }
    return r;
}

WideString ExtractFileName(const WideString& path)
{
    // A forward slash is not a separator, so "C:\w\src/unit1.pas" gives "src/unit1.pas"; a
    // trailing backslash gives an empty name.
    size_t p = path.find_last_of(L"\\:");
    return p == WideString::npos ? path : path.substr(p + 1);
}

int CompareText(const WideString& a, const WideString& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Only ASCII letters are folded. The sign comes from the first differing character, else
        // from the lengths: "a" against "ab" gives -1.
        int d = static_cast<int>(upperAscii(a[i])) - static_cast<int>(upperAscii(b[i]));
        if (d)
            return d;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

WideString LowerCase(const WideString& s)
{
    WideString r = s;
    for (auto& c : r)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return r;
}

bool FileExists(const WideString& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link counts when its target is a file.
        HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info;
        bool file = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(h);
        return file;
    }
    return true;
}

} // namespace System
