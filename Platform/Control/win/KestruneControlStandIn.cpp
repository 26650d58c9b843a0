/*
 * Registers a test-only COM class factory for CLSID_KestruneAxControl whose controls take their
 * behaviour from the options given to Install. Each AxControl copies g_options when it is created,
 * adds itself to g_instances and logs its calls into g_log, which is also forwarded to an optional
 * sink. Install first revokes any earlier registration and resets the creation count. Log and
 * Instances return copies, so a caller can iterate them while controls come and go.
 */
#include "KestruneControlStandIn.h"

#include <algorithm>
#include <cwchar>

namespace KestruneControlStandIn {

using namespace Kestrune::Internal;

namespace {

Options g_options;
// Zero means no class object is currently registered.
DWORD g_cookie = 0;
std::vector<std::wstring> g_log;
void (*g_sink)(const std::wstring&) = nullptr;
std::vector<Control*> g_instances;
int g_created = 0;

void log(const std::wstring& line)
{
    g_log.push_back(line);
    if (g_sink)
        g_sink(L"control: " + line);
}

std::wstring iidName(REFIID iid)
{
    if (IsEqualGUID(iid, IID_IUnknown)) return L"IUnknown";
    if (IsEqualGUID(iid, IID_IDispatch)) return L"IDispatch";
    if (IsEqualGUID(iid, IID_IKestruneAxControl)) return L"IKestruneAxControl";
    // Names outside the three known IIDs fall back to the braced string form, which fits in 40
    // characters.
    wchar_t b[40];
    StringFromGUID2(iid, b, 40);
    return b;
}

class AxControl final : public Control, public IKestruneAxControl, public IDispatch {
public:
    // Options are copied here, so later edits through CurrentOptions affect only controls created
    // afterwards.
    AxControl() : FOptions(g_options), FEnabled(g_options.initialEnabled)
    {
        g_instances.push_back(this);
        ++g_created;
        log(L"Created");
    }
    ~AxControl() override
    {
        if (FHost)
            FHost->Release();
        // Removes this control from the live list. The constructor always added it.
        g_instances.erase(std::find(g_instances.begin(), g_instances.end(), this));
        log(L"Destroyed");
    }

    // Control
    IUnknown* Unknown() override { return static_cast<IKestruneAxControl*>(this); }
    IKestruneAxControlHost* Host() override { return FHost; }
    VARIANT_BOOL Enabled() const override { return FEnabled; }
    void SetEnabled(VARIANT_BOOL e) override { FEnabled = e; }
    LONG RefCount() const override { return FRefs; }
    int ControlInterfaceQueries() const override { return FControlQueries; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        log(L"QueryInterface " + iidName(iid));
        *out = nullptr;
        // The counter rises even when the interface is then refused, so a test can count attempts.
        if (IsEqualGUID(iid, IID_IKestruneAxControl))
            ++FControlQueries;
        // IUnknown always resolves to the IKestruneAxControl base, giving one identity whatever
        // the options say.
        if (IsEqualGUID(iid, IID_IUnknown))
            *out = static_cast<IKestruneAxControl*>(this);
        else if (IsEqualGUID(iid, IID_IKestruneAxControl) && FOptions.controlInterface)
            *out = static_cast<IKestruneAxControl*>(this);
        else if (IsEqualGUID(iid, IID_IDispatch) && FOptions.automation)
            *out = static_cast<IDispatch*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++FRefs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG n = --FRefs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

    // IKestruneAxControl
    HRESULT STDMETHODCALLTYPE SetHost(IKestruneAxControlHost* host) override
    {
        log(L"SetHost");
        // The new host is AddRef'd before the old one is released, so passing the same host again
        // cannot drop it to zero.
        if (host)
            host->AddRef();
        if (FHost)
            FHost->Release();
        FHost = host;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowOptions() override { log(L"ShowOptions"); return S_OK; }
    HRESULT STDMETHODCALLTYPE VisitHomePage() override { log(L"VisitHomePage"); return S_OK; }
    HRESULT STDMETHODCALLTYPE Reserved1() override { log(L"Reserved1"); return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowResults() override { log(L"ShowResults"); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override
    {
        log(L"get_Enabled");
        switch (FOptions.getEnabled) {
        case GetEnabledReply::State: *enabled = FEnabled ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
        case GetEnabledReply::Value: *enabled = FOptions.enabledValue; return S_OK;
        case GetEnabledReply::FailWithoutWrite: return E_FAIL;
        }
        // Reached only for a reply value outside the enum.
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override
    {
        log(L"put_Enabled " + std::to_wstring(enabled));
        if (FOptions.ignorePutEnabled)
            return S_OK;
        // Any non-zero value is stored as VARIANT_TRUE.
        FEnabled = enabled ? VARIANT_TRUE : VARIANT_FALSE;
        if (FHost) {
            BSTR name = SysAllocString(L"Enabled");
            FHost->PropertyChanged(name);
            SysFreeString(name);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved2() override { log(L"Reserved2"); return E_NOTIMPL; }

    // IDispatch: present only as the automation object; nothing is dispatched.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** t) override { *t = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        log(L"Invoke");
        return E_NOTIMPL;
    }

private:
    Options FOptions;
    LONG FRefs = 0;
    VARIANT_BOOL FEnabled;
    IKestruneAxControlHost* FHost = nullptr;
    int FControlQueries = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object, so its reference count is fixed rather than tracked.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The object starts at zero references. The first AddRef takes it to 1, and a successful
        // QueryInterface takes it to 2, then Release leaves 1 for the caller. If QueryInterface
        // fails, Release goes from 1 to 0 and the control is destroyed, logging "Destroyed".
        auto* c = new AxControl;
        c->AddRef();
        HRESULT hr = c->QueryInterface(iid, out);
        c->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

void Install(const Options& options)
{
    // Revoking first keeps a repeated Install from leaving two registrations behind.
    Uninstall();
    g_options = options;
    g_created = 0;
    // With registerClass false the class stays unregistered, and g_cookie remains zero.
    if (options.registerClass)
        CoRegisterClassObject(CLSID_KestruneAxControl, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookie);
}

void Uninstall()
{
    if (g_cookie) {
        CoRevokeClassObject(g_cookie);
        g_cookie = 0;
    }
}

Options& CurrentOptions()
{
    return g_options;
}

std::vector<std::wstring> Log()
{
    return g_log;
}

void ClearLog()
{
    g_log.clear();
}

void SetLogSink(void (*sink)(const std::wstring&))
{
    g_sink = sink;
}

std::vector<Control*> Instances()
{
    return g_instances;
}

int CreatedCount()
{
    return g_created;
}

} // namespace KestruneControlStandIn
