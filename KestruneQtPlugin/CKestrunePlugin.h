#pragma once

#include "KestruneComContract.h"
#include "KestruneHostVersion.h"

#include <extensionsystem/iplugin.h>

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

QT_BEGIN_NAMESPACE
class QAction;
class QAxWidget;
QT_END_NAMESPACE

namespace Utils {
class Theme;
}

namespace Kestrune {
namespace Internal {

class CKestrunePane;

// The plug-in object. It creates the control while it is constructed, and
// it is the host that the control calls back through the four host
// interfaces, one COM identity whose IUnknown is the IKestruneAxControlHost
// view. It lives as long as the plug-in: AddRef and Release count nothing.
class CKestrunePlugin : public ExtensionSystem::IPlugin,
                        public IKestruneAxControlHost,
                        public IKestruneAxControlHost2,
                        public IKestruneAxControlHost3,
                        public IKestruneAxControlHostTheme
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QtCreatorPlugin" FILE "Kestrune.json")

public:
    CKestrunePlugin();
    ~CKestrunePlugin() override;

#if KESTRUNE_HOST_INIT_RESULT
    Utils::Result<> initialize(const QStringList& arguments) override;
#else
    bool initialize(const QStringList& arguments, QString* errorString) override;
#endif
    void extensionsInitialized() override;
    ShutdownFlag aboutToShutdown() override;

    // IUnknown, shared by the four views.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IKestruneAxControlHost
    HRESULT STDMETHODCALLTYPE OpenFileAtLine(BSTR fileName, LONG line) override;
    HRESULT STDMETHODCALLTYPE ShowToolWindow() override;
    HRESULT STDMETHODCALLTYPE PropertyChanged(BSTR propertyName) override;
    // IKestruneAxControlHost2
    HRESULT STDMETHODCALLTYPE OnProcessStarted() override;
    HRESULT STDMETHODCALLTYPE OnProcessFinished() override;
    // IKestruneAxControlHost3
    HRESULT STDMETHODCALLTYPE GetHostTheme(IKestruneAxControlHostTheme** theme) override;
    HRESULT STDMETHODCALLTYPE GetOption(ULONG_PTR reserved, LPCWSTR optionName, VARIANT* value) override;
    // IKestruneAxControlHostTheme
    HRESULT STDMETHODCALLTYPE GetColor(UINT index, COLORREF* color) override;

protected:
    void customEvent(QEvent* event) override;

private:
    void onShow();
    void onOptions();
    void onEnable();
    void onDisable();
    void onHome();

    void updateEnableDisable();
    void showPane();
    HRESULT openFileAtLine(const QString& fileName, int line);
    void openEditorAtLine(const QString& fileName, int line);
    void processFinished();
    bool queryControl(const IID& iid, void** out);
    template <typename Interface>
    static void release(Interface*& itf);
    void fail(const char* text);
    // Runs `work` now on the main thread, or hands it to the main thread's
    // event loop when called from another thread. Returns true when it ran.
    bool runOnMainThread(std::function<void()> work);

    bool m_hasError = false;
    QString m_errorString;
    QPointer<CKestrunePane> m_pane;
    QPointer<QAxWidget> m_axWidget;
    IKestruneAxControl* m_control = nullptr;
    IKestruneAxControl2* m_control2 = nullptr;
    QAction* m_enableAction = nullptr;
    QAction* m_disableAction = nullptr;
    // Set by initialize on the main thread, read by GetOption and GetColor
    // on any thread.
    std::atomic<Utils::Theme*> m_theme{nullptr};
    IUnknown* m_freeThreadedMarshaler = nullptr;
    // Set when the destructor starts: from then on the host methods answer
    // without acting (the control's teardown and its threads still call),
    // and queued work and menu clicks that still arrive do nothing.
    std::atomic<bool> m_going{false};
};

} // namespace Internal
} // namespace Kestrune
