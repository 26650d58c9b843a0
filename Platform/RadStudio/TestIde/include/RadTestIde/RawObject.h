// The test IDE's COM objects, built as raw function tables: slot N of the
// table is whatever the test IDE put there, and every slot it did not fill is
// a trap that reports "unexpected call: <object> slot N" and ends the process.
// The package's own interface declarations are never used here, so a package
// that calls a wrong position fails loudly instead of agreeing with itself.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <string>
#include <utility>
#include <vector>

namespace RadTestIde {

// Appends one line to the shared journal (the stand-in platform's).
void Call(const std::wstring& line);
std::wstring IidName(REFIID iid);

class RawObject {
public:
    static constexpr int MaxSlots = 64;

    RawObject(std::wstring name, int slotCount);
    ~RawObject();
    RawObject(const RawObject&) = delete;
    RawObject& operator=(const RawObject&) = delete;

    // The interface pointer handed to the package (the address of the table
    // pointer, as COM wants it).
    IUnknown* Intf() { return reinterpret_cast<IUnknown*>(&FLayout); }
    static RawObject* Of(void* intf) { return static_cast<Layout*>(intf)->Self; }

    const std::wstring& Name() const { return FName; }
    // Fills slot (3 or above) with fn, a KCALL function whose first parameter
    // is the interface pointer (void* This).
    template <class Fn>
    void Set(int slot, Fn* fn) { SetRaw(slot, reinterpret_cast<void*>(fn)); }
    void SetRaw(int slot, void* fn);

    // QueryInterface answers iid with target (a reference is added); IUnknown
    // is always answered with this object.
    void Answer(REFIID iid, RawObject* target);
    void Unanswer(REFIID iid);

    // The IDE's own reference is 1; the package's AddRef/Release move it.
    LONG RefCount() const { return FRefs; }
    // Journals "<name>.Release" for each Release while set.
    bool JournalReleases = false;

    // For slot implementations: the C++ object the raw object belongs to.
    void* Context = nullptr;

private:
    struct Layout {
        void** Table;
        RawObject* Self;
    };
    static HRESULT __stdcall QueryInterfaceSlot(void* This, REFIID iid, void** out);
    static ULONG __stdcall AddRefSlot(void* This);
    static ULONG __stdcall ReleaseSlot(void* This);

    Layout FLayout;
    std::vector<void*> FTable;
    std::wstring FName;
    LONG FRefs = 1;
    std::vector<std::pair<GUID, RawObject*>> FAnswers;
};

// Calls slot N of an interface the package implements, by position only.
template <class R, class... A>
R CallSlot(void* intf, int slot, A... args)
{
    using Fn = R(__stdcall*)(void*, A...);
    void** table = *static_cast<void***>(intf);
    return reinterpret_cast<Fn>(table[slot])(intf, args...);
}

inline HRESULT QueryInterfaceOf(void* intf, REFIID iid, void** out)
{
    return CallSlot<HRESULT, REFIID, void**>(intf, 0, iid, out);
}
inline ULONG AddRefOf(void* intf) { return CallSlot<ULONG>(intf, 1); }
inline ULONG ReleaseOf(void* intf) { return CallSlot<ULONG>(intf, 2); }

} // namespace RadTestIde
