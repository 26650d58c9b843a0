/*
 * Builds hand-made COM objects. Each RawObject owns a table of raw function pointers and a layout
 * holding that table and a pointer back to the object, so Intf() can be passed where an interface
 * is expected. Slots 0 to 2 hold fixed QueryInterface, AddRef and Release functions. Every other
 * slot starts as a trap that ends the process naming the object and the slot, until SetRaw
 * installs a function. QueryInterface answers IUnknown with the object itself and other IIDs from
 * the Answer list, counting the reference on the answering object.
 */
#include "RadTestIde/RawObject.h"

#include <RadStudio/System.hpp>

#include <cstdio>
#include <utility>

namespace RadTestIde {

void Call(const std::wstring& line)
{
    // Every journal line of the test IDE passes through here.
    RadStandIn::Record(line);
}

std::wstring IidName(REFIID iid)
{
    return System::GUIDToString(iid);
}

[[noreturn]] static void fatal(const std::wstring& what)
{
    std::fprintf(stderr, "%ls\n", what.c_str());
    std::fflush(stderr);
    // Exit code 3; the empty loop keeps the function from ever returning.
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) {
    }
}

// One trap per position: the first argument of every COM call is the
// interface pointer, whatever else was passed, so the trap can name the
// object; it never returns (it could not pop arguments it does not know).
template <int N>
static void __stdcall trap(void* This)
{
    fatal(L"unexpected call: " + RawObject::Of(This)->Name() + L" slot " + std::to_wstring(N));
}

template <int... N>
static std::vector<void*> traps(std::integer_sequence<int, N...>)
{
    // Expands to trap<0> through trap<N-1>, one distinct function per slot number.
    return {reinterpret_cast<void*>(&trap<N>)...};
}

RawObject::RawObject(std::wstring name, int slotCount) : FName(std::move(name))
{
    // Fewer than 3 slots cannot hold the IUnknown entries, and above MaxSlots there are no traps.
    if (slotCount < 3 || slotCount > MaxSlots)
        fatal(L"RawObject " + FName + L": bad slot count");
    // Built once per process and shared; each object copies the first slotCount entries, so the
    // trap in slot N reports N.
    static const std::vector<void*> all = traps(std::make_integer_sequence<int, MaxSlots>());
    FTable.assign(all.begin(), all.begin() + slotCount);
    FTable[0] = reinterpret_cast<void*>(&QueryInterfaceSlot);
    FTable[1] = reinterpret_cast<void*>(&AddRefSlot);
    FTable[2] = reinterpret_cast<void*>(&ReleaseSlot);
    // Stores the vector's buffer, so FTable must never be resized after this; SetRaw only
    // overwrites entries.
    FLayout.Table = FTable.data();
    FLayout.Self = this;
}

RawObject::~RawObject() = default;

void RawObject::SetRaw(int slot, void* fn)
{
    // The three IUnknown slots cannot be replaced.
    if (slot < 3 || slot >= static_cast<int>(FTable.size()))
        fatal(L"RawObject " + FName + L": no slot " + std::to_wstring(slot));
    FTable[slot] = fn;
}

void RawObject::Answer(REFIID iid, RawObject* target)
{
    // At most one answer per IID is kept; the newer target replaces the older one.
    Unanswer(iid);
    FAnswers.emplace_back(iid, target);
}

void RawObject::Unanswer(REFIID iid)
{
    for (auto it = FAnswers.begin(); it != FAnswers.end(); ++it)
        if (IsEqualGUID(it->first, iid)) {
            FAnswers.erase(it);
            return;
        }
}

HRESULT __stdcall RawObject::QueryInterfaceSlot(void* This, REFIID iid, void** out)
{
    RawObject* self = Of(This);
    Call(self->FName + L".QueryInterface " + IidName(iid));
    RawObject* target = nullptr;
    // An Answer registered for IID_IUnknown overrides this, because the loop runs afterwards.
    if (IsEqualGUID(iid, IID_IUnknown))
        target = self;
    for (auto& a : self->FAnswers)
        if (IsEqualGUID(a.first, iid))
            target = a.second;
    if (!target) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference is counted on the target, which may differ from the queried object.
    target->FRefs++;
    *out = target->Intf();
    return S_OK;
}

ULONG __stdcall RawObject::AddRefSlot(void* This)
{
    return static_cast<ULONG>(++Of(This)->FRefs);
}

ULONG __stdcall RawObject::ReleaseSlot(void* This)
{
    RawObject* self = Of(This);
    if (self->JournalReleases)
        Call(self->FName + L".Release");
    // Dropping the count from 1 to 0 ends the process, because a Release never frees a RawObject.
    // The journal line is written before this check.
    if (self->FRefs <= 1)
        fatal(L"over-release of " + self->FName);
    return static_cast<ULONG>(--self->FRefs);
}

} // namespace RadTestIde
