/*
 * Base object and exception classes, interface query helpers and a GUID formatter, plus an
 * in-memory journal of text lines that other code appends to with Record and reads back with
 * Journal.
 */
#include "RadStudio/System.hpp"

#include <cstdio>

namespace System {

TObject::TObject() = default;
TObject::~TObject() = default;

HRESULT TObject::SafeCallException(void*, void*)
{
    // Maps every exception to E_UNEXPECTED; both arguments are ignored.
    return E_UNEXPECTED;
}

TInterfacedObject::TInterfacedObject() : FRefCount(0) {}
TInterfacedObject::~TInterfacedObject() = default;

Exception::Exception(const WideString& message) : FMessage(message)
{
    // The first call only measures. The length passed excludes any terminator, so the string holds
    // exactly the UTF-8 bytes and c_str supplies the NUL; an empty or unconvertible message leaves
    // it empty.
    int n = WideCharToMultiByte(CP_UTF8, 0, message.c_str(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
    FNarrow.resize(n > 0 ? n : 0);
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, message.c_str(), static_cast<int>(message.size()), &FNarrow[0], n, nullptr, nullptr);
}
Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return FNarrow.c_str();
}

EIntfCastError::~EIntfCastError() = default;
EAccessViolation::~EAccessViolation() = default;
EListError::~EListError() = default;
EInvalidOperation::~EInvalidOperation() = default;
EOSError::~EOSError() = default;
EVariantTypeCastError::~EVariantTypeCastError() = default;
EOleError::~EOleError() = default;
ERegistryException::~ERegistryException() = default;
EMenuError::~EMenuError() = default;

EOleSysError::EOleSysError(const WideString& message, HRESULT errorCode)
    : EOleError(message), FErrorCode(errorCode) {}
EOleSysError::~EOleSysError() = default;

bool Supports(IUnknown* intf, REFIID iid, void** out)
{
    *out = nullptr;
    if (!intf)
        return false;
    if (FAILED(intf->QueryInterface(iid, out))) {
        *out = nullptr;
        return false;
    }
    return *out != nullptr;
}

void* InterfaceCastRaw(IUnknown* intf, REFIID iid)
{
    // A null interface casts to null without throwing; only a failed query on a real one throws.
    if (!intf)
        return nullptr;
    void* p = nullptr;
    if (FAILED(intf->QueryInterface(iid, &p)) || !p)
        throw EIntfCastError(L"Interface not supported");
    return p;
}

WideString GUIDToString(const GUID& g)
{
    wchar_t buf[40];
    // Braced 8-4-4-4-12 hex form: 38 characters plus the terminator fit in 40.
    swprintf(buf, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
             g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

} // namespace System

namespace RadStandIn {

static std::vector<std::wstring>& journal()
{
    // Constructed on first call, so it exists even when Record runs during static initialisation
    // elsewhere.
    static std::vector<std::wstring> j;
    return j;
}

void Record(const std::wstring& line)
{
    journal().push_back(line);
}

std::vector<std::wstring> Journal()
{
    // Returns a copy, so later Record calls do not change what the caller holds.
    return journal();
}

void ClearJournal()
{
    journal().clear();
}

} // namespace RadStandIn
