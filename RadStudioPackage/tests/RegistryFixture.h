// Registry keys for the tests, written below HKEY_LOCAL_MACHINE of the test
// prefix in the view this program reads without a view flag (its own
// bitness's), or in the other view, and removed again.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace RadTests {

inline REGSAM OwnView()
{
    return sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

inline REGSAM OtherView()
{
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// Splits the path at its last backslash, opens the parent in the given view and deletes the leaf's
// whole subtree. For example, Software\KestruneTest\Settings gives parent Software\KestruneTest
// and leaf Settings.
inline void DeleteKeyTree(const std::wstring& key, REGSAM view)
{
    size_t slash = key.rfind(L'\\');
    std::wstring parent = key.substr(0, slash), leaf = key.substr(slash + 1);
    HKEY h = nullptr;
    // A parent that does not open is skipped silently, so deleting a key that is not there does
    // nothing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | view, &h) == ERROR_SUCCESS) {
        RegDeleteTreeW(h, leaf.c_str());
        RegCloseKey(h);
    }
}

// True only when the key opens for reading in the given view.
inline bool KeyExists(const std::wstring& key, REGSAM view)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// RegCreateKeyExW also makes any missing parent keys. Only a failed create throws; the result of
// setting the value is not checked.
inline void WriteValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size,
                       REGSAM view = OwnView())
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create test key");
    RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(h);
}

inline void WriteText(const std::wstring& key, const wchar_t* name, const std::wstring& text,
                      REGSAM view = OwnView(), DWORD type = REG_SZ)
{
    // The size counts the terminating null: L"C:" is 3 wide characters, so 6 bytes.
    WriteValue(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), view);
}

inline void WriteDword(const std::wstring& key, const wchar_t* name, DWORD v, REGSAM view = OwnView())
{
    WriteValue(key, name, REG_DWORD, &v, sizeof v, view);
}

// Makes a key with no values; a failure is ignored.
inline void CreateKey(const std::wstring& key, REGSAM view = OwnView())
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &h, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(h);
}

// Removes the given keys (both views) when it goes.
class ScratchKeys {
public:
    // Cleaning on construction too means keys left behind by an aborted run cannot leak into the
    // next test.
    explicit ScratchKeys(std::vector<std::wstring> keys) : FKeys(std::move(keys)) { Clean(); }
    ~ScratchKeys() { Clean(); }
    // Both views are cleared because some tests write only to the other view.
    void Clean()
    {
        for (auto& k : FKeys) {
            DeleteKeyTree(k, OwnView());
            DeleteKeyTree(k, OtherView());
        }
    }
private:
    std::vector<std::wstring> FKeys;
};

} // namespace RadTests
