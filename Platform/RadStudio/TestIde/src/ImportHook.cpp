/*
 * Swaps one import address table entry of a loaded module for a replacement and puts the old value
 * back on destruction. The constructor walks the module's PE headers in memory, from the DOS
 * header to the NT headers to the import directory. It then scans the import descriptors for the
 * named DLL and that DLL's name table for the function. writeEntry performs the write for both
 * hooking and restoring.
 */
#include "RadTestIde/ImportHook.h"

namespace RadTestIde {

static void writeEntry(void** entry, void* value)
{
    DWORD old = 0;
    // The entry's page may be write-protected, so it is opened for one pointer's width and then
    // set back to the protection the first call stored in old.
    VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &old);
    *entry = value;
    VirtualProtect(entry, sizeof(void*), old, &old);
}

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        throw std::runtime_error("module has no imports");
    // The descriptor array ends with an entry whose Name is zero. DLL names compare
    // case-insensitively; function names below compare case-sensitively.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        // Names come from the lookup table when there is one, else from FirstThunk itself. Both
        // tables advance in step, so entries holds the slot for the name at the same position.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++entries) {
            // Imports by ordinal carry no name to match.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            // Only the first matching entry is replaced.
            FEntry = reinterpret_cast<void**>(&entries->u1.Function);
            FOriginal = *FEntry;
            writeEntry(FEntry, replacement);
            return;
        }
    }
    throw std::runtime_error(std::string("module does not import ") + function + " from " + dll);
}

ImportHook::~ImportHook()
{
    if (FEntry)
        writeEntry(FEntry, FOriginal);
}

} // namespace RadTestIde
