#include "RadTestIde/TestIde.h"

#include <RadStudio/DockForm.hpp>
#include <RadStudio/ToolsAPI.hpp>

#include <cstdio>

namespace RadTestIde {

static std::map<void*, std::wstring>& fieldAddresses()
{
    // Created on first use and shared by every TestIde in the process.
    static std::map<void*, std::wstring> m;
    return m;
}

static std::wstring hexAddress(const void* p)
{
    wchar_t b[32];
    swprintf(b, 32, L"%p", p);
    return b;
}

// 19 slots, with slots 3 and 18 implemented here.
DebuggerServices::DebuggerServices() : FObject(L"DebuggerServices", 19)
{
    FObject.Context = this;
    FObject.Set(3, &AddNotifier);
    FObject.Set(18, &RemoveNotifier);
}

int __stdcall DebuggerServices::AddNotifier(void* This, IUnknown* notifier)
{
    auto* self = static_cast<DebuggerServices*>(RawObject::Of(This)->Context);
    // One reference per registration, dropped by RemoveNotifier. Each index is the vector
    // position, so the third registration gets 2, and no index is ever reused.
    AddRefOf(notifier);
    self->FNotifiers.push_back(notifier);
    int index = static_cast<int>(self->FNotifiers.size()) - 1;
    Call(L"DebuggerServices.AddNotifier " + std::to_wstring(index));
    return index;
}

void __stdcall DebuggerServices::RemoveNotifier(void* This, int index)
{
    auto* self = static_cast<DebuggerServices*>(RawObject::Of(This)->Context);
    Call(L"DebuggerServices.RemoveNotifier " + std::to_wstring(index));
    // Lets a test throw from inside the slot; the notifier stays registered.
    if (self->RaiseOnRemoveNotifier)
        throw System::Exception(L"the notifier cannot be removed");
    // Out-of-range or already removed indices are ignored, so removing twice does nothing.
    if (index < 0 || index >= self->IndexCount() || !self->FNotifiers[index])
        return;
    IUnknown* n = self->FNotifiers[index];
    // Nulled before the release, so any call made while the notifier is being released already
    // sees the entry empty.
    self->FNotifiers[index] = nullptr;
    ReleaseOf(n);
}

IUnknown* DebuggerServices::Notifier(int index) const
{
    return (index >= 0 && index < IndexCount()) ? FNotifiers[index] : nullptr;
}

int DebuggerServices::LiveCount() const
{
    int n = 0;
    for (auto* p : FNotifiers)
        n += p != nullptr;
    return n;
}

static void __stdcall ignoreNotification(void*, void*) {}
static void __stdcall ignoreNotification0(void*) {}

int DebuggerServices::AddForeignNotifier()
{
    // Eleven slots: 3 to 6 take only the interface pointer, and 7 to 10 take one more pointer.
    // FForeign owns the object for the life of this service.
    auto obj = std::make_unique<RawObject>(L"ForeignDebuggerNotifier", 11);
    for (int slot = 3; slot <= 6; ++slot)
        obj->Set(slot, &ignoreNotification0);
    for (int slot = 7; slot <= 10; ++slot)
        obj->Set(slot, &ignoreNotification);
    IUnknown* intf = obj->Intf();
    FForeign.push_back(std::move(obj));
    // Goes through the same slot function a package calls, so the registration is journaled and
    // referenced in the same way.
    return AddNotifier(FObject.Intf(), intf);
}

void DebuggerServices::FireProcessDestroyed()
{
    // Slot 8 of each live notifier is called with a nil argument. Entries nulled during the walk
    // are skipped.
    Call(L"DebuggerServices.ProcessDestroyed");
    // Registrations may change while notifying; walk the indices as they are.
    for (int i = 0; i < IndexCount(); ++i)
        if (IUnknown* n = FNotifiers[i])
            CallSlot<void, void*>(n, 8, nullptr);
}

TestIde::TestIde() : FServices(L"BorlandIDEServices", 3)
{
    // The globals belong to one TestIde, so a second instance ends the process with exit code 3.
    if (BorlandIDEServices) {
        std::fprintf(stderr, "a test IDE is already installed\n");
        TerminateProcess(GetCurrentProcess(), 3);
    }
    AddService(ToolsAPI::IID_IOTADebuggerServices, FDebugger.Object());
    // Published last, once the debugger service has been registered.
    BorlandIDEServices = FServices.Intf();
}

TestIde::~TestIde()
{
    // Resets every global this code may have set, including a splash service installed by another
    // object, and forgets the recorded field addresses.
    BorlandIDEServices = nullptr;
    SplashScreenServices = nullptr;
    RegisterFieldAddress = nullptr;
    UnregisterFieldAddress = nullptr;
    fieldAddresses().clear();
}

static void recordRegisterFieldAddress(const System::WideString& name, void* address)
{
    Call(L"RegisterFieldAddress " + name + L" " + hexAddress(address));
    // Registering the same address again replaces its name.
    fieldAddresses()[address] = name;
}

static void recordUnregisterFieldAddress(void* address)
{
    Call(L"UnregisterFieldAddress " + hexAddress(address));
    // An unknown address changes only the journal.
    fieldAddresses().erase(address);
}

void TestIde::InstallFieldAddressFunctions()
{
    // Until this is called, the procedure variables keep their earlier values, and no
    // registrations are recorded.
    RegisterFieldAddress = &recordRegisterFieldAddress;
    UnregisterFieldAddress = &recordUnregisterFieldAddress;
}

const std::map<void*, std::wstring>& TestIde::FieldAddresses() const
{
    return fieldAddresses();
}

} // namespace RadTestIde
