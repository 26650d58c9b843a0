// Stand-in for the parts of the IDE's rtl package that the Kestrune package
// uses: TObject, TInterfacedObject, exceptions, interface references and the
// interface casts. Written for the tests of this project; not the platform's.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#ifdef RADSTUDIO_STANDIN_BUILD
#define RTL_API __declspec(dllexport)
#else
#define RTL_API __declspec(dllimport)
#endif

// Calling convention of every interface method (Open Tools services and
// notifiers, the package's own interfaces): 32-bit mingw would otherwise make
// member functions thiscall.
#define KCALL __stdcall

namespace System {

using WideString = std::wstring;
using UnicodeString = std::wstring;

class RTL_API TObject {
public:
    TObject();
    virtual ~TObject();
    // The hook that turns an exception inside a safecall method into its
    // HRESULT; the RTL's answer is always E_UNEXPECTED.
    virtual HRESULT SafeCallException(void* exceptObject, void* exceptAddr);
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// Base of the reference-counted objects. Classes that count with their own
// FRefCount (as the package's do) hide this one.
class RTL_API TInterfacedObject : public TObject {
public:
    TInterfacedObject();
    ~TInterfacedObject() override;
protected:
    LONG FRefCount;
};

class RTL_API Exception : public std::exception {
public:
    explicit Exception(const WideString& message);
    ~Exception() override;
    const WideString& Message() const { return FMessage; }
    const char* what() const noexcept override;
private:
    WideString FMessage;
    std::string FNarrow;
};

#define RTL_EXCEPTION(name, base)                                   \
    class RTL_API name : public base {                              \
    public:                                                         \
        explicit name(const WideString& message) : base(message) {} \
        ~name() override;                                           \
    };

RTL_EXCEPTION(EIntfCastError, Exception)
RTL_EXCEPTION(EAccessViolation, Exception)
RTL_EXCEPTION(EListError, Exception)
RTL_EXCEPTION(EInvalidOperation, Exception)
RTL_EXCEPTION(EOSError, Exception)
RTL_EXCEPTION(EVariantTypeCastError, Exception)
RTL_EXCEPTION(EOleError, Exception)
RTL_EXCEPTION(ERegistryException, Exception)
RTL_EXCEPTION(EMenuError, Exception)

class RTL_API EOleSysError : public EOleError {
public:
    EOleSysError(const WideString& message, HRESULT errorCode);
    ~EOleSysError() override;
    HRESULT ErrorCode() const { return FErrorCode; }
private:
    HRESULT FErrorCode;
};

// A counted interface reference, as the compiler manages them in the platform:
// AddRef when taken, Release when the holder goes.
template <class T>
class DelphiInterface {
public:
    DelphiInterface() = default;
    DelphiInterface(T* p) : FIntf(p) { if (FIntf) FIntf->AddRef(); }
    DelphiInterface(const DelphiInterface& o) : DelphiInterface(o.FIntf) {}
    DelphiInterface(DelphiInterface&& o) noexcept : FIntf(o.FIntf) { o.FIntf = nullptr; }
    ~DelphiInterface() { Reset(); }
    DelphiInterface& operator=(DelphiInterface o) noexcept { std::swap(FIntf, o.FIntf); return *this; }
    // Takes over a reference that the caller already owns (an out argument).
    static DelphiInterface Adopt(T* p) { DelphiInterface r; r.FIntf = p; return r; }
    void Reset() { if (FIntf) { T* p = FIntf; FIntf = nullptr; p->Release(); } }
    // For out arguments: releases what is held, then gives the slot.
    T** Out() { Reset(); return &FIntf; }
    T* Get() const { return FIntf; }
    T* operator->() const { return FIntf; }
    explicit operator bool() const { return FIntf != nullptr; }
private:
    T* FIntf = nullptr;
};

// Supports: QueryInterface that answers false for nil or an unanswered id.
RTL_API bool Supports(IUnknown* intf, REFIID iid, void** out);

template <class T>
bool Supports(IUnknown* intf, REFIID iid, DelphiInterface<T>& out)
{
    void* p = nullptr;
    bool ok = Supports(intf, iid, &p);
    out = DelphiInterface<T>::Adopt(static_cast<T*>(p));
    return ok;
}

// The interface cast ("as"): nil stays nil, an unanswered id raises EIntfCastError.
RTL_API void* InterfaceCastRaw(IUnknown* intf, REFIID iid);

template <class T>
DelphiInterface<T> InterfaceCast(IUnknown* intf, REFIID iid)
{
    return DelphiInterface<T>::Adopt(static_cast<T*>(InterfaceCastRaw(intf, iid)));
}

RTL_API WideString GUIDToString(const GUID& guid);

} // namespace System

namespace RadStandIn {
// One journal for everything the stand-in platform and the test IDE observe,
// in the order it happened (unit initialisation, registry access, window and
// menu operations, IDE service calls). Tests read and clear it.
RTL_API void Record(const std::wstring& line);
RTL_API std::vector<std::wstring> Journal();
RTL_API void ClearJournal();
} // namespace RadStandIn
