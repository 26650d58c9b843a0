/*
 * Wraps one open registry key at a time under a chosen root, opened with the access mask given at
 * construction. Opening a key, changing the root or destruction closes the current key first, and
 * reads with no open key report the value as absent.
 */
#include "RadStudio/Registry.hpp"

#include <vector>

namespace System {

// An unsigned long is 32 bits on Windows, so at most "0x", eight digits and a terminator are
// written.
static std::wstring hex(unsigned long v)
{
    wchar_t b[16];
    swprintf(b, 16, L"0x%lX", v);
    return b;
}

TRegistry::TRegistry(REGSAM access) : FAccess(access) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    FRootKey = root;
}

bool TRegistry::OpenKey(const WideString& key, bool canCreate)
{
    CloseKey();
    // One leading backslash is dropped, so "\Software\X" and "Software\X" open the same key.
    WideString path = (!key.empty() && key[0] == L'\\') ? key.substr(1) : key;
    RadStandIn::Record(L"TRegistry.OpenKey " + path + L" access " + hex(FAccess) + (canCreate ? L" create" : L""));
    HKEY h = nullptr;
    LONG rc;
    if (canCreate)
        rc = RegCreateKeyExW(FRootKey, path.c_str(), 0, nullptr, 0, FAccess, nullptr, &h, nullptr);
    else
        rc = RegOpenKeyExW(FRootKey, path.c_str(), 0, FAccess, &h);
    // The previous key is already closed, so after a failure no key is current.
    if (rc != ERROR_SUCCESS)
        return false;
    FCurrentKey = h;
    FCurrentPath = path;
    return true;
}

bool TRegistry::ValueExists(const WideString& name)
{
    if (!FCurrentKey)
        return false;
    return RegQueryValueExW(FCurrentKey, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

WideString TRegistry::ReadString(const WideString& name)
{
    DWORD type = 0, size = 0;
    if (!FCurrentKey || RegQueryValueExW(FCurrentKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return WideString();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(L"Invalid data type for '" + name + L"'");
    std::vector<BYTE> data(size + sizeof(wchar_t));
    DWORD got = size;
    LONG rc = RegQueryValueExW(FCurrentKey, name.c_str(), nullptr, &type, data.data(), &got);
    if (rc != ERROR_SUCCESS)
        throw ERegistryException(L"Failed to get data for '" + name + L"'");
    // The stored data need not end in a NUL or hold whole characters: take the
    // characters up to the first NUL or the end of the data.
    const wchar_t* p = reinterpret_cast<const wchar_t*>(data.data());
    // Example: 7 bytes give 3 characters and the odd byte is ignored; stored "ab", NUL, "c" gives
    // "ab".
    size_t chars = got / sizeof(wchar_t), len = 0;
    while (len < chars && p[len] != L'\0')
        ++len;
    return WideString(p, len);
}

void TRegistry::CloseKey()
{
    if (FCurrentKey) {
        RegCloseKey(FCurrentKey);
        FCurrentKey = nullptr;
        FCurrentPath.clear();
    }
}

} // namespace System
