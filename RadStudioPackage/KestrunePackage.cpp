// Package unit KestrunePackage: the units of the package in their
// initialisation order, and the entries the IDE's package loader looks up.
#include "KestruneExtension.h"
#include "KestrunePackageMain.h"

#include <RadStudio/Package.hpp>

static const System::PackageUnitEntry Units[] = {
    {L"KestruneLibrary_TLB", nullptr, nullptr},
    {L"KestruneExtensionInterfaces", nullptr, nullptr},
    {L"KestruneExtension", &KestruneExtension_Initialization, &KestruneExtension_Finalization},
    {L"KestruneForm", nullptr, nullptr},
    {L"KestrunePackageMain", &KestrunePackageMain_Initialization, &KestrunePackageMain_Finalization},
};

static const System::PackageInfoTable PackageInfo = {static_cast<int>(sizeof Units / sizeof Units[0]), Units};

// No unit work runs from DllMain: the loader calls these entries.
extern "C" __declspec(dllexport) const System::PackageInfoTable* GetPackageInfoTable() __asm__("@GetPackageInfoTable");
extern "C" __declspec(dllexport) void Initialize();
extern "C" __declspec(dllexport) void Finalize();

const System::PackageInfoTable* GetPackageInfoTable()
{
    return &PackageInfo;
}

void Initialize()
{
    System::InitializePackage(&PackageInfo);
}

void Finalize()
{
    System::FinalizePackage(&PackageInfo);
}
