// Linux stand-in for the Kestrune ActiveX control. It keeps the contract
// (PropertyChanged("Enabled") after put_Enabled, get_Enabled writes its out
// value on success), logs every call with its thread, counts references,
// and can be told to lack either interface, to script get_Enabled, to call
// its host from its own teardown and to run a worker thread that calls it.
#pragma once

#include "KestruneComContract.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KestruneStandIn {

struct ControlCall {
    std::string method; // e.g. "QueryInterface(IKestruneAxControl2)", "put_Enabled(-1)"
    std::thread::id thread;
};

// What a test tells the control, and what the control records. It outlives
// the control, so a test can read it after the last Release.
struct ControlScript {
    // Interfaces the control refuses.
    bool lacksControl = false;
    bool lacksControl2 = false;
    // A misbehaving control: a refused query still writes a pointer.
    bool refusedQueryWritesPointer = false;

    // get_Enabled: by default the control's own state; when scripted, this
    // result, and the value written only when `getEnabledWrites`.
    bool getEnabledScripted = false;
    HRESULT getEnabledResult = S_OK;
    VARIANT_BOOL getEnabledValue = VARIANT_FALSE;
    bool getEnabledWrites = true;

    // The Enabled state, and whether put_Enabled reports its change.
    bool enabled = false;
    bool notifiesPropertyChanged = true;

    // Called inside SetHost2 and Initialize with the host the control was given.
    std::function<void(Kestrune::Internal::IKestruneAxControlHost*)> onSetHost2;
    std::function<void(Kestrune::Internal::IKestruneAxControlHost*)> onInitialize;
    // Called by the control's destructor, on the thread of the last Release,
    // with its host (when it was given one), as a control reports its last
    // state change.
    std::function<void(Kestrune::Internal::IKestruneAxControlHost*)> onTeardown;
    // One of the control's worker threads, started by Initialize: it runs
    // `workerStep` once, waits for the control's teardown, and from then on
    // runs it again and again, at least once, until the teardown (after
    // onTeardown) stops and joins it. So its calls overlap the teardown.
    std::function<void(Kestrune::Internal::IKestruneAxControlHost*)> workerStep;

    // Records.
    std::vector<ControlCall> calls() const;
    std::vector<std::string> methods(bool withReferenceCalls = false) const;
    void clearCalls();
    // References held on every control made from this script.
    int references() const { return refs; }
    // The last control made from this script has been freed.
    bool destroyed() const { return isDestroyed; }
    Kestrune::Internal::IKestruneAxControlHost* host() const { return givenHost; }

    // Internal to the control.
    void record(const std::string& method);
    std::atomic<int> refs{0};
    std::atomic<bool> isDestroyed{false};
    std::atomic<int> liveControls{0};
    std::atomic<Kestrune::Internal::IKestruneAxControlHost*> givenHost{nullptr};

private:
    mutable std::mutex m_mutex;
    std::vector<ControlCall> m_calls;
};

// A new control with one reference on its IUnknown.
IUnknown* createControl(const std::shared_ptr<ControlScript>& script);

// Names an interface id of the contract for the log ("?" for others).
std::string interfaceName(REFIID riid);

} // namespace KestruneStandIn
