// The Kestrune ActiveX control as the Windows tests see it: a real in-process
// COM class for CLSID_KestruneAxControl, registered for the test process only
// (CoRegisterClassObject), implementing IKestruneAxControl by the contract:
// get_Enabled writes its value on success, put_Enabled changes the state and
// then reports PropertyChanged("Enabled") to the host it was given. Every
// call is logged, and switches make it fail the ways a host must survive.
#pragma once

#include <KestruneComContract.h>

#include <string>
#include <vector>

namespace KestruneControlStandIn {

using Kestrune::Internal::IKestruneAxControl;
using Kestrune::Internal::IKestruneAxControlHost;

enum class GetEnabledReply {
    State,             // writes the state (VARIANT_TRUE or VARIANT_FALSE), S_OK
    Value,             // writes Options::enabledValue as it is (e.g. 1), S_OK
    FailWithoutWrite,  // E_FAIL, the out value untouched
};

struct Options {
    bool registerClass = true;        // false: the class is not registered
    bool controlInterface = true;     // false: QueryInterface for IKestruneAxControl fails
    bool automation = true;           // false: no IDispatch (no automation object)
    bool ignorePutEnabled = false;    // true: put_Enabled changes nothing and reports nothing
    GetEnabledReply getEnabled = GetEnabledReply::State;
    VARIANT_BOOL enabledValue = 1;    // for GetEnabledReply::Value
    VARIANT_BOOL initialEnabled = VARIANT_FALSE;
};

class Control;

// Registers the class for this process with the given behaviour (or, with
// registerClass false, makes sure it is not registered). Options apply to
// controls created afterwards.
void Install(const Options& options = Options());
void Uninstall();
Options& CurrentOptions();

// Every call the control saw, oldest first: "QueryInterface <iid name>",
// "SetHost", "ShowOptions", "VisitHomePage", "ShowResults", "get_Enabled",
// "put_Enabled -1", "Destroyed", ... An optional sink receives each line too
// (the RAD test IDE puts them into its journal).
std::vector<std::wstring> Log();
void ClearLog();
void SetLogSink(void (*sink)(const std::wstring& line));

// Live control objects, oldest first.
std::vector<Control*> Instances();
// Controls created since Install.
int CreatedCount();

class Control {
public:
    virtual ~Control() = default;
    virtual IUnknown* Unknown() = 0;
    // The host from the last SetHost (the control keeps one reference), or nil.
    virtual IKestruneAxControlHost* Host() = 0;
    virtual VARIANT_BOOL Enabled() const = 0;
    // Changes the state without telling the host.
    virtual void SetEnabled(VARIANT_BOOL enabled) = 0;
    virtual LONG RefCount() const = 0;
    // QueryInterface calls for IID_IKestruneAxControl so far.
    virtual int ControlInterfaceQueries() const = 0;
};

} // namespace KestruneControlStandIn
