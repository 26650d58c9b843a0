// The test IDE: BorlandIDEServices answering services by interface id, each
// service a RawObject, and the IDE-side state the package registers with.
// Add a service by building a RawObject with the slots the package uses and
// answering its id on Services().
#pragma once

#include "RadTestIde/RawObject.h"

#include <map>
#include <memory>

namespace RadTestIde {

// Debugger service {0E3B9D7A-E119-11D1-AB0C-00C04FB16FB3}: slot 3 adds a
// notifier (answering its index), slot 18 removes one by index.
class DebuggerServices {
public:
    DebuggerServices();
    RawObject& Object() { return FObject; }
    // Notifiers registered and not removed, by index (nil for removed ones).
    int IndexCount() const { return static_cast<int>(FNotifiers.size()); }
    IUnknown* Notifier(int index) const;
    int LiveCount() const;
    // Registers a notifier of another package (a raw object whose notifier
    // slots do nothing), as an IDE with other packages loaded has them.
    int AddForeignNotifier();
    // The IDE's report that a debugged process ended: slot 8 of every
    // registered notifier, oldest first. Exceptions pass to the caller.
    void FireProcessDestroyed();
    // Slot 18 raises instead of removing (the notifier stays registered).
    bool RaiseOnRemoveNotifier = false;
private:
    static int __stdcall AddNotifier(void* This, IUnknown* notifier);
    static void __stdcall RemoveNotifier(void* This, int index);
    RawObject FObject;
    std::vector<IUnknown*> FNotifiers;
    std::vector<std::unique_ptr<RawObject>> FForeign;
};

class TestIde {
public:
    // Installs BorlandIDEServices; one test IDE at a time.
    TestIde();
    ~TestIde();
    RawObject& Services() { return FServices; }
    void AddService(REFIID iid, RawObject& service) { FServices.Answer(iid, &service); }
    void RemoveService(REFIID iid) { FServices.Unanswer(iid); }

    DebuggerServices& Debugger() { return FDebugger; }

    // Desktop field-address functions (procedure variables the IDE may leave
    // nil): installed, they record and keep the registered addresses.
    void InstallFieldAddressFunctions();
    const std::map<void*, std::wstring>& FieldAddresses() const;

private:
    RawObject FServices;
    DebuggerServices FDebugger;
};

} // namespace RadTestIde
