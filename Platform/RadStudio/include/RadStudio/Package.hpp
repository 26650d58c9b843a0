// Stand-in for the rtl's package support: the package information table that
// the IDE's package loader reads, and the unit initialisation and
// finalisation that the package's initialise and finalise entries run.
#pragma once

#include "System.hpp"

namespace System {

struct PackageUnitEntry {
    const wchar_t* Name;
    void (*Init)();    // may be nil: a unit without initialisation work
    void (*FInit)();   // may be nil
};

struct PackageInfoTable {
    int UnitCount;
    const PackageUnitEntry* UnitInfo;
};

// Runs the units' initialisations in table order. When one raises, the units
// already initialised are finalised in reverse order and the exception
// passes on.
RTL_API void InitializePackage(const PackageInfoTable* table);
// Runs the finalisations of the initialised units in reverse order.
RTL_API void FinalizePackage(const PackageInfoTable* table);

} // namespace System
