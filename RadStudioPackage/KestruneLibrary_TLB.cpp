#include "KestruneLibrary_TLB.h"

// The control raises no events for the package and maps none of the
// platform's standard properties.
static const System::TControlData CControlData = {
    CLSID_KestruneAxControl,
    GUID_NULL, // event interface
    0,         // events
    nullptr,
    nullptr,   // licence key
    0,         // flags
    500,       // version
};

TKestruneControl::~TKestruneControl() = default;

void TKestruneControl::InitControlData()
{
    ControlData = &CControlData;
}

void TKestruneControl::CreateControl()
{
    if (FIntf)
        return;
    // The temporaries release themselves, also when a step raises.
    System::OleVariant automation;
    OleObject(&automation);
    System::DelphiInterface<IUnknown> unknown = System::DelphiInterface<IUnknown>::Adopt(automation.AsInterface());
    FIntf = System::InterfaceCast<IKestruneAxControl>(unknown.Get(), IID_IKestruneAxControl);
}

System::DelphiInterface<IKestruneAxControl> TKestruneControl::GetControlInterface()
{
    CreateControl();
    return FIntf;
}
