// The contract's identifiers, type sizes and slot order, checked in every
// tree: against the real Windows headers (run under wine) and against the
// native stand-in. The slot test calls through raw vtable entries with the
// COM calling convention, so a method declared without an explicit stdcall
// on 32-bit mingw (thiscall by default) breaks it.
#include "KestruneComContract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Kestrune::Internal;

#ifdef _WIN32
// COM slots use stdcall on Windows, which matters on 32-bit, since x64 ignores the keyword; other
// platforms have a single convention.
#define KESTRUNE_SLOTCALL __stdcall
#else
#define KESTRUNE_SLOTCALL
#endif

#if defined(__clang__)
// Clang's function sanitizer checks each indirect call against the callee's real type, and
// callSlot calls through a pointer type of its own making, so the check is turned off for it.
#define KESTRUNE_NO_FUNCTION_SANITIZER __attribute__((no_sanitize("function")))
#else
#define KESTRUNE_NO_FUNCTION_SANITIZER
#endif

namespace {

// Calls vtable slot `slot` of the interface pointer `itf` as a COM client
// written in C would.
template <typename... Args>
KESTRUNE_NO_FUNCTION_SANITIZER HRESULT callSlot(void* itf, int slot, Args... args)
{
    using Fn = HRESULT(KESTRUNE_SLOTCALL*)(void*, Args...);
    // The first word of an interface is its vtable pointer. The entry at slot is called with the
    // interface itself as the first argument; slot 3 of IKestruneAxControl, after the three
    // IUnknown slots, is SetHost.
    Fn* vtable = *static_cast<Fn**>(itf);
    return vtable[slot](itf, args...);
}

GUID parseRegistryGuid(const char* text)
{
    GUID g{};
    unsigned d1, d2, d3, b[8];
    // The first three groups become integers. The last eight are read as single bytes because in
    // memory they keep their text order. n counts the fields matched, and 11 means all of them.
    const int n = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                              &b[3], &b[4], &b[5], &b[6], &b[7]);
    EXPECT_EQ(n, 11) << text;
    g.Data1 = d1;
    g.Data2 = static_cast<unsigned short>(d2);
    g.Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<unsigned char>(b[i]);
    return g;
}

// The name is used only in failure messages; value is the header's constant; registryForm is its
// text form.
struct IdRow {
    const char* name;
    const GUID* value;
    const char* registryForm;
};

} // namespace

TEST(ContractIds, EveryIdentifierHasItsRegistryValue)
{
    // The IUnknown and IMarshal rows check the platform headers the contract is built on, not the
    // contract itself.
    const IdRow rows[] = {
        {"CLSID_KestruneAxControl", &CLSID_KestruneAxControl, "{9E35B0D8-4A1F-4C62-B7E9-08D4C3A1F56B}"},
        {"IID_IKestruneAxControl", &IID_IKestruneAxControl, "{A3F1C2D0-5B7E-4C19-9D2A-61E4B8F07C35}"},
        {"IID_IKestruneAxControl2", &IID_IKestruneAxControl2, "{D94E0B6A-2F3C-4E8B-A1D7-0C5B93E2F468}"},
        {"IID_IKestruneAxControlHost", &IID_IKestruneAxControlHost, "{5C2A8E17-93BD-4F60-B4E1-2D7A06C9F3B8}"},
        {"IID_IKestruneAxControlHost2", &IID_IKestruneAxControlHost2, "{E1B7F394-0A6C-4D25-8E3F-B59C71D2A046}"},
        {"IID_IKestruneAxControlHost3", &IID_IKestruneAxControlHost3, "{2F8D61C5-B4E9-4A73-9C06-E83A15F7D2B9}"},
        {"IID_IKestruneAxControlHostTheme", &IID_IKestruneAxControlHostTheme, "{7B0E4A92-C6D1-4F38-85A2-3E9F0D64B1C7}"},
        {"IID_IKestruneRADStudioHost", &IID_IKestruneRADStudioHost, "{C48A2D6F-71E0-4B95-A3C8-5F16E9B02D74}"},
        {"IID_IUnknown", &IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {"IID_IMarshal", &IID_IMarshal, "{00000003-0000-0000-C000-000000000046}"},
    };
    for (const IdRow& row : rows) {
        const GUID expected = parseRegistryGuid(row.registryForm);
        // Compared byte for byte, so the in-memory layout must match as well as the value.
        EXPECT_EQ(0, std::memcmp(&expected, row.value, sizeof(GUID))) << row.name;
    }
    EXPECT_STREQ(KestruneAxControlProgId, "KestruneLibrary.KestruneAxControl");
}

TEST(ContractTypes, WindowsSizes)
{
    // Each size is part of the COM binary interface; a header that differed would shift the
    // arguments a slot receives.
    EXPECT_EQ(sizeof(GUID), 16u);
    EXPECT_EQ(sizeof(HRESULT), 4u);
    EXPECT_EQ(sizeof(LONG), 4u);
    EXPECT_EQ(sizeof(ULONG), 4u);
    EXPECT_EQ(sizeof(UINT), 4u);
    EXPECT_EQ(sizeof(COLORREF), 4u);
    EXPECT_EQ(sizeof(OLECHAR), 2u);
    EXPECT_EQ(sizeof(VARIANT_BOOL), 2u);
    EXPECT_EQ(sizeof(VARTYPE), 2u);
    EXPECT_EQ(sizeof(ULONG_PTR), sizeof(void*));
    // An 8-byte header plus a union as large as two pointers: 16 bytes on 32-bit and 24 on 64-bit.
    EXPECT_EQ(sizeof(VARIANT), 8u + 2 * sizeof(void*));
    // VARIANT_TRUE has all bits set, which is why put_Enabled below stores -1.
    EXPECT_EQ(VARIANT_TRUE, -1);
    EXPECT_EQ(VARIANT_FALSE, 0);
    EXPECT_EQ(VT_BOOL, 11);
    EXPECT_EQ(static_cast<unsigned>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<unsigned>(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_LT(E_NOINTERFACE, 0);
    EXPECT_EQ(S_FALSE, 1);
    // An interface is one vtable pointer: no destructor slots, no data.
    EXPECT_EQ(sizeof(IKestruneAxControl), sizeof(void*));
    EXPECT_EQ(sizeof(IKestruneAxControlHostTheme), sizeof(void*));
    EXPECT_EQ(sizeof(IKestruneRADStudioHost), sizeof(void*));
}

namespace {

// One object implementing every interface of the contract, recording which
// method each slot reached and with which arguments.
struct Recorder : IKestruneAxControl,
                  IKestruneAxControl2,
                  IKestruneAxControlHost,
                  IKestruneAxControlHost2,
                  IKestruneAxControlHost3,
                  IKestruneAxControlHostTheme {
    // log gets one entry per call, in call order; lastPointer and lastNumber keep the arguments of
    // the latest call that had any.
    std::vector<std::string> log;
    void* lastPointer = nullptr;
    long long lastNumber = 0;

    HRESULT note(const char* what, HRESULT hr)
    {
        log.push_back(what);
        return hr;
    }
    // The IUnknown slots return 100, 101 and 102, and every other method returns its slot number,
    // so the result shows which slot was reached without reading the log.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        lastPointer = ppv;
        return note("QueryInterface", 100);
    }
    // The HRESULT from note is cast to ULONG, so AddRef returns 101 and Release 102.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(note("AddRef", 101)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(note("Release", 102)); }
    HRESULT STDMETHODCALLTYPE SetHost(IKestruneAxControlHost* host) override
    {
        lastPointer = host;
        return note("SetHost", 3);
    }
    HRESULT STDMETHODCALLTYPE ShowOptions() override { return note("ShowOptions", 4); }
    HRESULT STDMETHODCALLTYPE VisitHomePage() override { return note("VisitHomePage", 5); }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return note("Reserved1", 6); }
    HRESULT STDMETHODCALLTYPE ShowResults() override { return note("ShowResults", 7); }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override
    {
        lastPointer = enabled;
        return note("get_Enabled", 8);
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override
    {
        lastNumber = enabled;
        return note("put_Enabled", 9);
    }
    HRESULT STDMETHODCALLTYPE Reserved2() override { return note("Reserved2", 10); }
    HRESULT STDMETHODCALLTYPE SetHost2(IKestruneAxControlHost* host) override
    {
        lastPointer = host;
        return note("SetHost2", 3);
    }
    HRESULT STDMETHODCALLTYPE Initialize() override { return note("Initialize", 4); }
    HRESULT STDMETHODCALLTYPE OpenFileAtLine(BSTR fileName, LONG line) override
    {
        lastPointer = fileName;
        lastNumber = line;
        return note("OpenFileAtLine", 3);
    }
    HRESULT STDMETHODCALLTYPE ShowToolWindow() override { return note("ShowToolWindow", 4); }
    HRESULT STDMETHODCALLTYPE PropertyChanged(BSTR propertyName) override
    {
        lastPointer = propertyName;
        return note("PropertyChanged", 5);
    }
    HRESULT STDMETHODCALLTYPE OnProcessStarted() override { return note("OnProcessStarted", 3); }
    HRESULT STDMETHODCALLTYPE OnProcessFinished() override { return note("OnProcessFinished", 4); }
    HRESULT STDMETHODCALLTYPE GetHostTheme(IKestruneAxControlHostTheme** theme) override
    {
        lastPointer = theme;
        return note("GetHostTheme", 3);
    }
    HRESULT STDMETHODCALLTYPE GetOption(ULONG_PTR reserved, LPCWSTR optionName, VARIANT* value) override
    {
        lastNumber = static_cast<long long>(reserved);
        lastPointer = value;
        // Only a name starting with 'U' counts as the expected call. Any other name logs
        // GetOption? and returns -4, so arguments arriving in the wrong order are caught.
        return optionName && optionName[0] == OLESTR('U') ? note("GetOption", 4) : note("GetOption?", -4);
    }
    HRESULT STDMETHODCALLTYPE GetColor(UINT index, COLORREF* color) override
    {
        lastNumber = index;
        lastPointer = color;
        return note("GetColor", 3);
    }
};

struct SlotRow {
    int slot;
    const char* method;
};

// Calls each argument-free slot through the Itf view of r and requires exactly one log entry,
// naming the expected method, with the slot number as the result.
template <typename Itf>
void expectNoArgSlots(Recorder& r, const std::vector<SlotRow>& rows)
{
    for (const SlotRow& row : rows) {
        r.log.clear();
        // static_cast selects the base subobject for Itf, adjusting the pointer when Itf is not
        // Recorder's first base, so the vtable reached is that interface's own.
        const HRESULT hr = callSlot(static_cast<Itf*>(&r), row.slot);
        ASSERT_EQ(r.log.size(), 1u) << row.method;
        EXPECT_EQ(r.log[0], row.method);
        EXPECT_EQ(hr, row.slot) << row.method;
    }
}

} // namespace

TEST(ContractSlots, IUnknownSlotsOfEveryInterface)
{
    Recorder r;
    // Each view is a different base subobject with its own vtable, and slots 0 to 2 of every one
    // must reach the same three IUnknown overrides.
    void* views[] = {static_cast<IKestruneAxControl*>(&r), static_cast<IKestruneAxControl2*>(&r),
                     static_cast<IKestruneAxControlHost*>(&r), static_cast<IKestruneAxControlHost2*>(&r),
                     static_cast<IKestruneAxControlHost3*>(&r), static_cast<IKestruneAxControlHostTheme*>(&r)};
    for (void* view : views) {
        r.log.clear();
        void* out = nullptr;
        EXPECT_EQ(callSlot(view, 0, &IID_IUnknown, &out), 100);
        EXPECT_EQ(callSlot(view, 1), 101);
        EXPECT_EQ(callSlot(view, 2), 102);
        EXPECT_EQ(r.log, (std::vector<std::string>{"QueryInterface", "AddRef", "Release"}));
        // Shows that the ppv argument arrived unchanged in the second position.
        EXPECT_EQ(r.lastPointer, &out);
    }
}

TEST(ContractSlots, ControlInterfaces)
{
    Recorder r;
    expectNoArgSlots<IKestruneAxControl>(
        r, {{4, "ShowOptions"}, {5, "VisitHomePage"}, {6, "Reserved1"}, {7, "ShowResults"}, {10, "Reserved2"}});
    expectNoArgSlots<IKestruneAxControl2>(r, {{4, "Initialize"}});

    IKestruneAxControl* control = &r;
    IKestruneAxControlHost* host = &r;
    r.log.clear();
    // The argument is checked by identity: lastPointer must equal the host pointer that was
    // passed.
    EXPECT_EQ(callSlot(control, 3, host), 3);
    EXPECT_EQ(r.log.back(), "SetHost");
    EXPECT_EQ(r.lastPointer, host);

    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(callSlot(control, 8, &enabled), 8);
    EXPECT_EQ(r.log.back(), "get_Enabled");
    EXPECT_EQ(r.lastPointer, &enabled);

    // Passed as a 2-byte VARIANT_BOOL; the override widens it and stores -1.
    EXPECT_EQ(callSlot(control, 9, static_cast<VARIANT_BOOL>(VARIANT_TRUE)), 9);
    EXPECT_EQ(r.log.back(), "put_Enabled");
    EXPECT_EQ(r.lastNumber, -1);

    // SetHost2 is also at slot 3, but in the other interface's vtable.
    EXPECT_EQ(callSlot(static_cast<IKestruneAxControl2*>(&r), 3, host), 3);
    EXPECT_EQ(r.log.back(), "SetHost2");
    EXPECT_EQ(r.lastPointer, host);
}

TEST(ContractSlots, HostInterfaces)
{
    Recorder r;
    expectNoArgSlots<IKestruneAxControlHost>(r, {{4, "ShowToolWindow"}});
    expectNoArgSlots<IKestruneAxControlHost2>(r, {{3, "OnProcessStarted"}, {4, "OnProcessFinished"}});

    IKestruneAxControlHost* host = &r;
    BSTR name = SysAllocString(OLESTR("Enabled"));
    // A negative line shows whether a LONG keeps its sign through the slot call.
    EXPECT_EQ(callSlot(host, 3, name, static_cast<LONG>(-7)), 3);
    EXPECT_EQ(r.log.back(), "OpenFileAtLine");
    EXPECT_EQ(r.lastPointer, name);
    EXPECT_EQ(r.lastNumber, -7);
    EXPECT_EQ(callSlot(host, 5, name), 5);
    EXPECT_EQ(r.log.back(), "PropertyChanged");
    SysFreeString(name);

    IKestruneAxControlHost3* host3 = &r;
    IKestruneAxControlHostTheme* theme = nullptr;
    EXPECT_EQ(callSlot(host3, 3, &theme), 3);
    EXPECT_EQ(r.log.back(), "GetHostTheme");
    VARIANT value;
    VariantInit(&value);
    // The value 0x5A5A in the reserved position and a name starting with 'U' check both the
    // argument order and the pointer-sized width of the first argument.
    EXPECT_EQ(callSlot(host3, 4, static_cast<ULONG_PTR>(0x5A5A), static_cast<LPCWSTR>(OLESTR("UseVSColorScheme")),
                       &value),
              4);
    EXPECT_EQ(r.log.back(), "GetOption");
    EXPECT_EQ(r.lastNumber, 0x5A5A);
    EXPECT_EQ(r.lastPointer, &value);

    COLORREF color = 0;
    // 19 is the highest index the contract allows.
    EXPECT_EQ(callSlot(static_cast<IKestruneAxControlHostTheme*>(&r), 3, 19u, &color), 3);
    EXPECT_EQ(r.log.back(), "GetColor");
    EXPECT_EQ(r.lastNumber, 19);
    EXPECT_EQ(r.lastPointer, &color);
}

// The platform pieces the integrations rely on: the same checks pass against
// Windows' oleaut32/ole32 (under wine) and against the native stand-in.
TEST(ContractPlatform, BstrCarriesItsLengthPrefix)
{
    // Has a zero inside it, so the length must come from the BSTR's prefix, not from a terminator.
    const OLECHAR text[] = {OLESTR('a'), OLESTR('b'), 0, OLESTR('c')};
    BSTR b = SysAllocStringLen(text, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 8u);
    uint32_t prefix = 0;
    // The four bytes before the characters hold the byte length: 4 characters at 2 bytes each is
    // 8.
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], OLESTR('c'));
    // A terminating zero follows the stated length even though the length does not count it.
    EXPECT_EQ(b[4], 0);
    SysFreeString(b);

    // A null BSTR reads as length 0, and SysAllocString of null returns null, while an empty
    // string gives a real zero-length BSTR.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR empty = SysAllocString(OLESTR(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(ContractPlatform, CaseInsensitiveCompareAndMissingFile)
{
    // Option names must match regardless of case, yet differ when one name is longer.
    EXPECT_EQ(lstrcmpiW(OLESTR("UseVSColorScheme"), OLESTR("uSEvsCOLORscheme")), 0);
    EXPECT_NE(lstrcmpiW(OLESTR("UseVSColorScheme"), OLESTR("UseVSColorSchemeX")), 0);
    EXPECT_EQ(GetFileAttributesW(OLESTR("no-such-kestrune-file.none")), INVALID_FILE_ATTRIBUTES);
}

namespace {

// A minimal outer object for aggregating the free-threaded marshaler.
struct Outer : IUnknown {
    // The counters let the test observe delegation; Release never frees, since the object lives on
    // the stack.
    int addRefs = 0;
    int releases = 0;
    int queries = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        *ppv = nullptr;
        // Answers only IUnknown, so IMarshal can come only from the aggregated marshaler.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++addRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(++releases); }
};

} // namespace

TEST(ContractPlatform, FreeThreadedMarshalerDelegatesToItsOuterObject)
{
    Outer outer;
    IUnknown* inner = nullptr;
    // outer is the marshaler's controlling unknown; inner is its non-delegating IUnknown, which
    // the test owns.
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(&outer, &inner), S_OK);
    ASSERT_NE(inner, nullptr);

    IMarshal* marshal = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    ASSERT_NE(marshal, nullptr);
    // The aggregated IMarshal's own IUnknown goes to the outer object.
    IUnknown* identity = nullptr;
    // The marshaler's QueryInterface delegates to Outer, which counts the query and returns itself
    // without taking a reference.
    EXPECT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_GE(outer.queries, 1);
    marshal->Release();
    // The reference the marshaler took when IMarshal was handed out and marshal's Release both
    // reach outer, so the two counts are equal.
    EXPECT_EQ(outer.addRefs, outer.releases);
    // The non-delegating inner pointer holds its own reference and is released separately.
    inner->Release();
}
