// Linux stand-in for the few kernel32/ole32/oleaut32 functions the native
// builds call.
#include "ComStandIn.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>

extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Raised by each successful SysAllocStringLen and lowered by SysFreeString of a non-null string;
// read by liveBstrCount.
std::atomic<int> g_liveBstrs{0};
std::atomic<bool> g_ftmFails{false};
std::atomic<int> g_liveFtms{0};
std::atomic<IUnknown*> g_lastOuter{nullptr};

// Caps the length so the byte count fits the 32-bit prefix: 0x3FFFFFFF units times 2 is
// 0x7FFFFFFE.
const UINT kMaxBstrChars = 0x3FFFFFFF;

// The marshaler's inner (non-delegating) IUnknown counts its own references;
// the IMarshal it hands out delegates IUnknown to the outer object, as an
// aggregated object must.
class FreeThreadedMarshaler final : public IUnknown {
public:
    // The inner object starts at one reference, which belongs to whoever called
    // CoCreateFreeThreadedMarshaler.
    explicit FreeThreadedMarshaler(IUnknown* outer) : m_outer(outer), m_marshal(this) { ++g_liveFtms; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Asking for IUnknown yields the inner object and counts on it; asking for IMarshal yields
        // the delegating member, whose AddRef goes to the outer object, so an IMarshal pointer
        // keeps the outer alive rather than the marshaler.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal) {
            *ppv = static_cast<IMarshal*>(&m_marshal);
            m_marshal.AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is read into a local before delete, so nothing touches the freed object
        // afterwards.
        const ULONG left = --m_refs;
        if (left == 0) {
            --g_liveFtms;
            delete this;
        }
        return left;
    }

private:
    // All three IUnknown methods forward to the outer object; the owner pointer serves only to
    // reach it.
    class Marshal : public IMarshal {
    public:
        explicit Marshal(FreeThreadedMarshaler* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
        {
            return m_owner->m_outer->QueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->m_outer->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_owner->m_outer->Release(); }

    private:
        FreeThreadedMarshaler* m_owner;
    };

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_outer;
    Marshal m_marshal;
};

// Folds ASCII a-z and the Latin-1 range 0xE0 to 0xFE, skipping 0xF7, down by 0x20; for example
// 0xE9 becomes 0xC9, while 0xFF and anything above the range stay unchanged.
char16_t foldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - u'a' + u'A');
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 0x20);
    return c;
}

} // namespace

extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    if (ui > kMaxBstrChars)
        return nullptr;
    // The block is a 4-byte byte count, then the text, then a NUL. For ui = 3 it is 4 + 4 * 2 = 12
    // bytes with the prefix holding 6, and the caller gets a pointer just past the prefix.
    const size_t bytes = sizeof(uint32_t) + (size_t(ui) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    const uint32_t byteLen = ui * uint32_t(sizeof(OLECHAR));
    std::memcpy(block, &byteLen, sizeof byteLen);
    BSTR text = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    // A null source gives ui zero units rather than failing.
    if (strIn)
        std::memcpy(text, strIn, size_t(ui) * sizeof(OLECHAR));
    else
        std::memset(text, 0, size_t(ui) * sizeof(OLECHAR));
    text[ui] = 0;
    ++g_liveBstrs;
    return text;
}

extern "C" BSTR SysAllocString(const OLECHAR* psz)
{
    // A null source gives a null BSTR, not an empty one; the length comes from lstrlenW and
    // excludes the NUL.
    if (!psz)
        return nullptr;
    return SysAllocStringLen(psz, UINT(lstrlenW(psz)));
}

extern "C" void SysFreeString(BSTR bstrString)
{
    if (!bstrString)
        return;
    unsigned char* block = reinterpret_cast<unsigned char*>(bstrString) - sizeof(uint32_t);
    // Poison the text so that a reader that kept the pointer sees garbage
    // even without a sanitizer.
    const UINT len = SysStringLen(bstrString);
    // The bound includes the terminating NUL; the prefix itself is left intact up to the free.
    for (UINT i = 0; i <= len; ++i)
        bstrString[i] = 0xDEAD;
    --g_liveBstrs;
    std::free(block);
}

extern "C" UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    uint32_t byteLen;
    std::memcpy(&byteLen, reinterpret_cast<unsigned char*>(bstr) - sizeof(uint32_t), sizeof byteLen);
    return byteLen;
}

extern "C" UINT SysStringLen(BSTR pbstr)
{
    // Halves the stored byte count, so a prefix of 6 gives 3; a null string gives 0.
    return SysStringByteLen(pbstr) / UINT(sizeof(OLECHAR));
}

extern "C" void VariantInit(VARIANTARG* pvarg)
{
    if (pvarg)
        pvarg->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    if (pvarg->vt == VT_BSTR)
        SysFreeString(pvarg->bstrVal);
    else if (pvarg->vt == VT_UNKNOWN && pvarg->punkVal)
        pvarg->punkVal->Release();
    // Resetting to VT_EMPTY makes a second VariantClear on the same variant free nothing.
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

extern "C" int lstrlenW(LPCWSTR s)
{
    if (!s)
        return 0;
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

extern "C" int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    // Two nulls compare equal, and a null sorts before any non-null string.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        const char16_t ca = foldCase(*a);
        const char16_t cb = foldCase(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // A string that is a prefix of the other sorts first because its NUL compares lower; the
        // result is only ever -1, 0 or 1.
        if (ca == 0)
            return 0;
    }
}

extern "C" DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    if (!lpFileName || !*lpFileName)
        return INVALID_FILE_ATTRIBUTES;
    // A single UTF-16 unit yields at most 3 UTF-8 bytes and a surrogate pair (2 units) yields 4,
    // so 3 per unit plus the terminator is enough.
    std::string path(size_t(lstrlenW(lpFileName)) * 3 + 1, '\0');
    if (!ComStandIn::utf16ToUtf8(lpFileName, size_t(lstrlenW(lpFileName)), &path[0], path.size()))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

extern "C" HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal)
{
    if (!ppunkMarshal)
        return E_INVALIDARG;
    *ppunkMarshal = nullptr;
    // The forced failure is checked before the null-outer check, so it wins even for bad input,
    // and the last outer is recorded only when a marshaler is actually created.
    if (g_ftmFails)
        return E_OUTOFMEMORY;
    if (!punkOuter)
        return E_INVALIDARG;
    g_lastOuter = punkOuter;
    *ppunkMarshal = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    return *ppunkMarshal ? S_OK : E_OUTOFMEMORY;
}

namespace ComStandIn {

void setFreeThreadedMarshalerFails(bool fails) { g_ftmFails = fails; }
int liveFreeThreadedMarshalers() { return g_liveFtms; }
IUnknown* lastMarshalerOuter() { return g_lastOuter; }
int liveBstrCount() { return g_liveBstrs; }

bool utf16ToUtf8(const WCHAR* text, size_t length, char* out, size_t outSize)
{
    size_t o = 0;
    auto put = [&](unsigned char c) {
        // One byte is always held back for the terminator; on overflow or a lone surrogate the
        // function returns false with the output possibly unterminated.
        if (o + 1 >= outSize)
            return false;
        out[o++] = char(c);
        return true;
    };
    for (size_t i = 0; i < length; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low
            // unit is consumed.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            return false; // a lone surrogate names no file
        }
        bool ok;
        // The code point's range picks 1 to 4 bytes; for example 0xE9 becomes C3 A9.
        if (cp < 0x80) {
            ok = put(cp);
        } else if (cp < 0x800) {
            ok = put(0xC0 | (cp >> 6)) && put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            ok = put(0xE0 | (cp >> 12)) && put(0x80 | ((cp >> 6) & 0x3F)) && put(0x80 | (cp & 0x3F));
        } else {
            ok = put(0xF0 | (cp >> 18)) && put(0x80 | ((cp >> 12) & 0x3F)) && put(0x80 | ((cp >> 6) & 0x3F))
                && put(0x80 | (cp & 0x3F));
        }
        if (!ok)
            return false;
    }
    // Covers empty input with outSize 0, where no put ran to check the room.
    if (o >= outSize)
        return false;
    out[o] = '\0';
    return true;
}

} // namespace ComStandIn
