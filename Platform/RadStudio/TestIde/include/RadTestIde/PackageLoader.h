// Loads a package DLL the way the IDE's package loader does: LoadLibrary, the
// package information table, the initialise entry (which runs the units'
// initialisation), each unit's Register, the finalise entry, FreeLibrary.
#pragma once

#include <RadStudio/Package.hpp>

#include <stdexcept>
#include <string>

namespace RadTestIde {

class PackageLoader {
public:
    // Loads the module and looks up its entries; throws std::runtime_error
    // when the module or one of the entries is missing.
    explicit PackageLoader(const std::wstring& fileName);
    // Finalises (when initialised) and unloads what is still loaded.
    ~PackageLoader();
    PackageLoader(const PackageLoader&) = delete;
    PackageLoader& operator=(const PackageLoader&) = delete;

    HMODULE Module() const { return FModule; }
    const System::PackageInfoTable* InfoTable() const { return FInfoTable; }
    // The export names under which the loader looks for a unit's Register.
    static std::string RegisterExportName(const std::wstring& unitName);

    // Exceptions of the package pass to the caller.
    void Initialize();
    void Register();
    void Finalize();
    void Unload();
    // FreeLibrary without the finalisation, as when the process ends while
    // the package is loaded: only the module's own detach code runs.
    void UnloadWithoutFinalize();
    bool Initialized() const { return FInitialized; }

    // An exported variable of the package, or nil.
    template <class T>
    T* Variable(const char* exportName) const
    {
        return reinterpret_cast<T*>(GetProcAddress(FModule, exportName));
    }

private:
    HMODULE FModule = nullptr;
    const System::PackageInfoTable* FInfoTable = nullptr;
    void (*FInitialize)() = nullptr;
    void (*FFinalize)() = nullptr;
    bool FInitialized = false;
    std::wstring FFileName;
};

} // namespace RadTestIde
