// Linux stand-in for the parts of the Windows and COM headers that the
// native builds use. Sizes and layouts are those of Windows: 16-bit UTF-16
// characters, 32-bit LONG/ULONG/HRESULT, the 16-byte GUID, and interfaces
// without virtual destructors so the vtable holds exactly the COM slots.
#pragma once

#ifdef _WIN32
#error "Platform/Com stands in for Windows on Linux only; use the real headers"
#endif

#include <cstdint>
#include <cstring>
#include <cstddef>

#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define WINBASEAPI extern "C"
#define WINOLEAUTAPI extern "C"

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef int32_t HRESULT;
typedef DWORD COLORREF;

typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;

#define OLESTR(str) u##str

static_assert(sizeof(WCHAR) == 2, "UTF-16 code units");
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(HRESULT) == 4, "32-bit LONG");

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | (((WORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16, "Windows GUID layout");

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// No virtual destructor: COM objects are freed by Release, and a destructor
// would add two slots to every vtable under the Itanium ABI.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// Only its identity matters here: the free-threaded marshaler hands it out.
struct IMarshal : public IUnknown {
};

extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IMarshal;

#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I2 2
#define VT_I4 3
#define VT_BSTR 8
#define VT_BOOL 11
#define VT_UNKNOWN 13

struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        SHORT iVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
};
typedef tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "Windows VARIANT layout");
static_assert(offsetof(VARIANT, boolVal) == 8, "Windows VARIANT layout");

// OLE automation strings: a 32-bit byte count in front of the text, a NUL after it.
WINOLEAUTAPI BSTR SysAllocString(const OLECHAR* psz);
WINOLEAUTAPI BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
WINOLEAUTAPI void SysFreeString(BSTR bstrString);
WINOLEAUTAPI UINT SysStringLen(BSTR pbstr);
WINOLEAUTAPI UINT SysStringByteLen(BSTR bstr);
WINOLEAUTAPI void VariantInit(VARIANTARG* pvarg);
WINOLEAUTAPI HRESULT VariantClear(VARIANTARG* pvarg);

WINBASEAPI DWORD GetFileAttributesW(LPCWSTR lpFileName);
WINBASEAPI int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI int lstrlenW(LPCWSTR lpString);

STDAPI CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal);
