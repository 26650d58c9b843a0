#include "RadStudio/Package.hpp"

#include <map>

namespace System {

// How many units of each loaded package have been initialised.
static std::map<const PackageInfoTable*, int>& initialised()
{
    static std::map<const PackageInfoTable*, int> m;
    return m;
}

static void finalizeFirst(const PackageInfoTable* table, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        const PackageUnitEntry& u = table->UnitInfo[i];
        RadStandIn::Record(std::wstring(L"unit finalization ") + u.Name);
        if (u.FInit)
            u.FInit();
    }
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
