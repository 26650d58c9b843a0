/*
 * Loads a package DLL, looks up its package-info table and its Initialize and Finalize entries,
 * and lets a test drive the package's lifecycle one step at a time, journaling each step through
 * Call. The constructor only loads and looks up entries. Initialize, Register and Finalize are
 * separate calls the test makes in that order. Unload runs Finalize only after a completed
 * Initialize and then frees the module, while UnloadWithoutFinalize frees it directly. A null
 * FModule marks the loader as unloaded, so repeated unloads and the destructor's Unload return at
 * once.
 */
#include "RadTestIde/PackageLoader.h"
#include "RadTestIde/RawObject.h"

#include <cstdio>

// GetProcAddress answers a generic function pointer; the entries' own types differ.
#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace RadTestIde {

static std::string narrow(const std::wstring& w)
{
    // Casts each wide character to char, one for one, with no encoding conversion.
    return std::string(w.begin(), w.end());
}

PackageLoader::PackageLoader(const std::wstring& fileName) : FFileName(fileName)
{
    // Journaled before loading, so the attempt shows even when loading throws.
    Call(L"package load " + fileName);
    FModule = LoadLibraryW(fileName.c_str());
    if (!FModule)
        throw std::runtime_error("cannot load " + narrow(fileName) + " (" + std::to_string(GetLastError()) + ")");
    using TableFn = const System::PackageInfoTable* (*)();
    auto table = reinterpret_cast<TableFn>(GetProcAddress(FModule, "@GetPackageInfoTable"));
    FInitialize = reinterpret_cast<void (*)()>(GetProcAddress(FModule, "Initialize"));
    FFinalize = reinterpret_cast<void (*)()>(GetProcAddress(FModule, "Finalize"));
    // The destructor does not run for a constructor that throws, so this branch must free the
    // module itself.
    if (!table || !FInitialize || !FFinalize) {
        FreeLibrary(FModule);
        FModule = nullptr;
        throw std::runtime_error(narrow(fileName) + " is not a package (entries missing)");
    }
    // Fetched once and kept; Register reads it later, while the module is still loaded.
    FInfoTable = table();
}

PackageLoader::~PackageLoader()
{
    // A throw escaping a destructor would end the process, so a throwing Finalize is reported and
    // swallowed; Unload's guard has already freed the module.
    try {
        Unload();
    } catch (...) {
        std::fprintf(stderr, "package finalisation raised during unload\n");
    }
}

std::string PackageLoader::RegisterExportName(const std::wstring& unitName)
{
    // The unit as the package loader writes it: capital first letter, the
    // rest lower-case.
    std::string unit = narrow(unitName);
    // For example, "MYUNIT" becomes "Myunit", giving the export "@Myunit@Register$qqrv".
    for (size_t i = 0; i < unit.size(); ++i)
        unit[i] = static_cast<char>(i == 0 ? toupper(unit[i]) : tolower(unit[i]));
    return "@" + unit + "@Register$qqrv";
}

void PackageLoader::Initialize()
{
    Call(L"package Initialize");
    FInitialize();
    // Set only after FInitialize returns, so a throwing Initialize makes a later Finalize skip.
    FInitialized = true;
}

void PackageLoader::Register()
{
    for (int i = 0; i < FInfoTable->UnitCount; ++i) {
        const std::string name = RegisterExportName(FInfoTable->UnitInfo[i].Name);
        // Units without a Register export are skipped; the rest are called in table order.
        if (auto reg = reinterpret_cast<void (*)()>(GetProcAddress(FModule, name.c_str()))) {
            Call(L"package Register " + std::wstring(name.begin(), name.end()));
            reg();
        }
    }
}

void PackageLoader::Finalize()
{
    if (!FInitialized)
        return;
    // Cleared before the call, so a throwing Finalize is not rerun by a later Unload.
    FInitialized = false;
    Call(L"package Finalize");
    FFinalize();
}

void PackageLoader::Unload()
{
    if (!FModule)
        return;
    HMODULE m = FModule;
    // Nulled first, so a repeated Unload returns early.
    FModule = nullptr;
    // The guard frees the module when the scope ends, even if Finalize throws; the unload line is
    // journaled only when Finalize returns normally.
    struct Free {
        HMODULE m;
        ~Free() { FreeLibrary(m); }
    } free{m};
    Finalize();
    Call(L"package unload " + FFileName);
}

void PackageLoader::UnloadWithoutFinalize()
{
    if (!FModule)
        return;
    // Cleared so that no later Finalize runs for this module.
    FInitialized = false;
    FreeLibrary(FModule);
    FModule = nullptr;
    Call(L"package unload without finalisation " + FFileName);
}

} // namespace RadTestIde
