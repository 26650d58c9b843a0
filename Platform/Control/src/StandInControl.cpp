#include "StandInControl.h"

#include <condition_variable>

namespace KestruneStandIn {

using namespace Kestrune::Internal;

// Maps an IID to a readable name for the call log, or "?" when it is not in the table.
std::string interfaceName(REFIID riid)
{
    struct Row {
        const IID* iid;
        const char* name;
    };
    static const Row rows[] = {
        {&IID_IUnknown, "IUnknown"},
        {&IID_IMarshal, "IMarshal"},
        {&IID_IKestruneAxControl, "IKestruneAxControl"},
        {&IID_IKestruneAxControl2, "IKestruneAxControl2"},
        {&IID_IKestruneAxControlHost, "IKestruneAxControlHost"},
        {&IID_IKestruneAxControlHost2, "IKestruneAxControlHost2"},
        {&IID_IKestruneAxControlHost3, "IKestruneAxControlHost3"},
        {&IID_IKestruneAxControlHostTheme, "IKestruneAxControlHostTheme"},
        {&IID_IKestruneRADStudioHost, "IKestruneRADStudioHost"},
    };
    for (const Row& row : rows)
        if (*row.iid == riid)
            return row.name;
    return "?";
}

void ControlScript::record(const std::string& method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({method, std::this_thread::get_id()});
}

std::vector<ControlCall> ControlScript::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// calls() returns a copy taken under the lock, so this filtering runs without holding the mutex.
// Passing false drops the AddRef and Release entries.
std::vector<std::string> ControlScript::methods(bool withReferenceCalls) const
{
    std::vector<std::string> names;
    for (const ControlCall& c : calls())
        if (withReferenceCalls || (c.method != "AddRef" && c.method != "Release"))
            names.push_back(c.method);
    return names;
}

void ControlScript::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

namespace {

class Control final : public IKestruneAxControl, public IKestruneAxControl2 {
public:
    // m_refs starts at 1, so the script's refs is raised once here to match the reference that
    // createControl hands out.
    explicit Control(std::shared_ptr<ControlScript> script) : m_script(std::move(script)) 
    {
        ++m_script->refs;
        ++m_script->liveControls;
        m_script->isDestroyed = false;
    }

    // The host pointer is read before teardown, and onTeardown receives it after the worker has
    // run at least one step since m_tearingDown was set. That step is awaited through
    // m_stepsDuringTeardown > 0, so the worker is still calling the host while onTeardown runs.
    // Only then is m_stopWorker set and the thread joined.
    ~Control()
    {
        IKestruneAxControlHost* host = m_host;
        if (m_worker.joinable()) {
            // Let the worker call the host while this teardown runs.
            std::unique_lock<std::mutex> lock(m_workerMutex);
            m_tearingDown = true;
            m_workerWake.notify_all();
            m_workerWake.wait(lock, [this] { return m_stepsDuringTeardown > 0; });
        }
        if (m_script->onTeardown && host)
            m_script->onTeardown(host);
        if (m_worker.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_workerMutex);
                m_stopWorker = true;
            }
            m_worker.join();
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        m_script->record("QueryInterface(" + interfaceName(riid) + ")");
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is always granted, even when the script sets lacksControl.
        if (riid == IID_IUnknown || (riid == IID_IKestruneAxControl && !m_script->lacksControl))
            *ppv = static_cast<IKestruneAxControl*>(this);
        else if (riid == IID_IKestruneAxControl2 && !m_script->lacksControl2)
            *ppv = static_cast<IKestruneAxControl2*>(this);
        if (!*ppv) {
            // When scripted this way, a non-null value is left in *ppv alongside E_NOINTERFACE.
            if (m_script->refusedQueryWritesPointer)
                *ppv = reinterpret_cast<void*>(uintptr_t(0xBADC0DE0));
            return E_NOINTERFACE;
        }
        ++m_refs;
        ++m_script->refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        m_script->record("AddRef");
        ++m_script->refs;
        return ULONG(++m_refs);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        m_script->record("Release");
        --m_script->refs;
        const int left = --m_refs;
        if (left == 0) {
            // m_script dies with the object, so a copy keeps the script alive. isDestroyed becomes
            // true only when this was the last live control.
            const std::shared_ptr<ControlScript> script = m_script;
            delete this;
            script->isDestroyed = --script->liveControls == 0;
        }
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE SetHost(IKestruneAxControlHost* host) override
    {
        m_script->record("SetHost");
        m_script->givenHost = host;
        m_host = host;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowOptions() override { return note("ShowOptions"); }
    HRESULT STDMETHODCALLTYPE VisitHomePage() override { return note("VisitHomePage"); }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return note("Reserved1"); }
    HRESULT STDMETHODCALLTYPE ShowResults() override { return note("ShowResults"); }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override
    {
        m_script->record("get_Enabled");
        if (!enabled)
            return E_POINTER;
        // Unscripted, this reports the stored state. Scripted, it writes getEnabledValue only if
        // getEnabledWrites is set and returns getEnabledResult as given.
        if (!m_script->getEnabledScripted) {
            *enabled = m_script->enabled ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        if (m_script->getEnabledWrites)
            *enabled = m_script->getEnabledValue;
        return m_script->getEnabledResult;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override
    {
        m_script->record("put_Enabled(" + std::to_string(enabled) + ")");
        m_script->enabled = enabled != VARIANT_FALSE;
        IKestruneAxControlHost* host = m_host;
        if (m_script->notifiesPropertyChanged && host) {
            // The property name is allocated as a BSTR just for the callback and freed once the
            // host returns.
            BSTR name = SysAllocString(OLESTR("Enabled"));
            host->PropertyChanged(name);
            SysFreeString(name);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved2() override { return note("Reserved2"); }

    HRESULT STDMETHODCALLTYPE SetHost2(IKestruneAxControlHost* host) override
    {
        m_script->record("SetHost2");
        m_script->givenHost = host;
        m_host = host;
        if (m_script->onSetHost2)
            m_script->onSetHost2(host);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize() override
    {
        m_script->record("Initialize");
        if (m_script->onInitialize)
            m_script->onInitialize(m_host);
        // Starts the worker only when workerStep is set, and at most once per control, because a
        // later Initialize sees a joinable thread.
        if (m_script->workerStep && !m_worker.joinable())
            m_worker = std::thread([this] { runWorker(); });
        return S_OK;
    }

private:
    HRESULT note(const char* method)
    {
        m_script->record(method);
        return S_OK;
    }

    // Runs one step at once, then sleeps until teardown begins. From then on it calls workerStep
    // without holding the lock, and after each step it bumps the counter and wakes the waiting
    // destructor.
    void runWorker()
    {
        m_script->workerStep(m_host);
        std::unique_lock<std::mutex> lock(m_workerMutex);
        m_workerWake.wait(lock, [this] { return m_tearingDown; });
        while (!m_stopWorker) {
            lock.unlock();
            m_script->workerStep(m_host);
            lock.lock();
            ++m_stepsDuringTeardown;
            m_workerWake.notify_all();
        }
    }

    std::shared_ptr<ControlScript> m_script;
    std::atomic<int> m_refs{1};
    IKestruneAxControlHost* m_host = nullptr;
    std::thread m_worker;
    std::mutex m_workerMutex;
    std::condition_variable m_workerWake;
    bool m_tearingDown = false;
    bool m_stopWorker = false;
    int m_stepsDuringTeardown = 0;
};

} // namespace

// Returns the IKestruneAxControl base as IUnknown with one reference already held.
IUnknown* createControl(const std::shared_ptr<ControlScript>& script)
{
    return static_cast<IKestruneAxControl*>(new Control(script));
}

} // namespace KestruneStandIn
