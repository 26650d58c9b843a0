// Unit KestruneLibrary_TLB: the package's view of the Kestrune control's COM
// contract (only what the package uses) and the wrapper that hosts the
// control as a child control of the tool window.
#pragma once

#include <KestruneComContract.h>
#include <RadStudio/OleCtrls.hpp>

using Kestrune::Internal::CLSID_KestruneAxControl;
using Kestrune::Internal::IID_IKestruneAxControl;
using Kestrune::Internal::IID_IKestruneAxControlHost;
using Kestrune::Internal::IID_IKestruneRADStudioHost;
using Kestrune::Internal::IKestruneAxControl;
using Kestrune::Internal::IKestruneAxControlHost;
using Kestrune::Internal::IKestruneRADStudioHost;

// Create with System::TOleControl::Create<TKestruneControl>(owner): the base
// creates the control's object from the control data below, or raises.
class TKestruneControl : public System::TOleControl {
    friend class System::TOleControl;
public:
    ~TKestruneControl() override;
    // The control's IKestruneAxControl, asked for once and kept; each read
    // gives the caller its own reference. Raises while the control answers no
    // automation object or no IKestruneAxControl.
    System::DelphiInterface<IKestruneAxControl> ControlInterface() { return GetControlInterface(); }

protected:
    using System::TOleControl::TOleControl;
    void InitControlData() override;

private:
    void CreateControl();
    System::DelphiInterface<IKestruneAxControl> GetControlInterface();

    System::DelphiInterface<IKestruneAxControl> FIntf;
};
