// The IDE's services as the package reaches them.
#pragma once

#include <RadStudio/System.hpp>
#include <RadStudio/ToolsAPI.hpp>

// An IDE service by the cast that raises when the IDE does not answer its id,
// for a unit-level variable that holds the reference by hand. Without IDE
// services at all the cast gives nil, and calling through it would be an
// access violation that nothing catches: raise it instead.
template <class T>
T* HeldIdeService(REFIID iid)
{
    T* service = static_cast<T*>(System::InterfaceCastRaw(BorlandIDEServices, iid));
    if (!service)
        throw System::EAccessViolation(L"No IDE services");
    return service;
}

// The same, counted for the caller.
template <class T>
System::DelphiInterface<T> IdeService(REFIID iid)
{
    return System::DelphiInterface<T>::Adopt(HeldIdeService<T>(iid));
}
