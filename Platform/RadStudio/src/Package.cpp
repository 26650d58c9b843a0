#include "RadStudio/Package.hpp"

#include <exception>
#include <map>

namespace System {

// How many units of each loaded package have been initialised.
static std::map<const PackageInfoTable*, int>& initialised()
{
    static std::map<const PackageInfoTable*, int> m;
    return m;
}

// A finalisation that raises does not keep the units before it from being
// finalised: they all run, and the first exception passes on afterwards.
static void finalizeFirst(const PackageInfoTable* table, int count)
{
    std::exception_ptr failure;
    for (int i = count - 1; i >= 0; --i) {
        const PackageUnitEntry& u = table->UnitInfo[i];
        RadStandIn::Record(std::wstring(L"unit finalization ") + u.Name);
        try {
            if (u.FInit)
                u.FInit();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void InitializePackage(const PackageInfoTable* table)
{
    int done = 0;
    try {
        for (; done < table->UnitCount; ++done) {
            const PackageUnitEntry& u = table->UnitInfo[done];
            RadStandIn::Record(std::wstring(L"unit initialization ") + u.Name);
            if (u.Init)
                u.Init();
        }
    } catch (...) {
        finalizeFirst(table, done);
        throw;
    }
    initialised()[table] = done;
}

void FinalizePackage(const PackageInfoTable* table)
{
    auto it = initialised().find(table);
    if (it == initialised().end())
        return;
    int count = it->second;
    initialised().erase(it);
    finalizeFirst(table, count);
}

} // namespace System
