// Replaces a function that a loaded module imports by name (its import
// address table entry), so the test IDE can watch or steer the Windows calls
// a package makes, e.g. GetModuleFileNameW. The entry is put back when the
// hook goes; a module unloaded before that needs no restoring.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace RadTestIde {

class ImportHook {
public:
    // Throws std::runtime_error when module imports no such function from dll.
    ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    // The function the entry held before.
    template <class Fn>
    Fn* Original() const { return reinterpret_cast<Fn*>(FOriginal); }
    // The module went away (unloaded): nothing to restore.
    void Forget() { FEntry = nullptr; }
private:
    void** FEntry = nullptr;
    void* FOriginal = nullptr;
};

} // namespace RadTestIde
