#include "CKestrunePlugin.h"

#include "CKestrunePane.h"
#include "KestruneConstants.h"
#include <KestruneSettings.h>

#include <coreplugin/actionmanager/actioncontainer.h>
#include <coreplugin/actionmanager/actionmanager.h>
#include <coreplugin/actionmanager/command.h>
#include <coreplugin/editormanager/editormanager.h>
#include <coreplugin/icontext.h>
#include <extensionsystem/pluginmanager.h>
#include <utils/theme/theme.h>
#if KESTRUNE_HOST_EDITOR_LINK
#include <utils/filepath.h>
#include <utils/link.h>
#endif

#include <QAction>
#include <QAxWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>
#include <QThread>
#include <QUuid>

namespace Kestrune {
namespace Internal {

namespace {

const char kNotCreated[] = "Failed to instantiate COM object, prog id is \"KestruneLibrary.KestruneAxControl\". "
                           "Try to install Kestrune again or contact vendor at";
const char kNoControl[] = "KestruneLibrary.KestruneAxControl doesn't support IKestruneAxControl. "
                          "Try to install Kestrune again or contact vendor at";
const char kNoControl2[] = "KestruneLibrary.KestruneAxControl doesn't support IKestruneAxControl2. "
                           "Try to install Kestrune again or contact vendor at";

// Work handed over to the main thread.
class MainThreadCall : public QEvent
{
public:
    explicit MainThreadCall(std::function<void()> work) : QEvent(type()), m_work(std::move(work)) {}
    static QEvent::Type type()
    {
        static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    void run() const { m_work(); }

private:
    std::function<void()> m_work;
};

QUuid toQUuid(const IID& iid)
{
    return QUuid(uint(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2], iid.Data4[3],
                 iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
}

// A BSTR's text up to its first NUL: what the file system and a C string
// comparison see. A null BSTR is the empty string.
QString textOf(BSTR text)
{
    if (!text)
        return QString(QLatin1String(""));
    const UINT length = SysStringLen(text);
    UINT n = 0;
    while (n < length && text[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(text), int(n));
}

// Exact, case-sensitive comparison of a NUL-terminated string.
bool isExactly(const OLECHAR* text, const OLECHAR* expected)
{
    if (!text)
        return false;
    for (; *expected; ++text, ++expected)
        if (*text != *expected)
            return false;
    return *text == 0;
}

} // namespace

CKestrunePlugin::CKestrunePlugin()
{
    CoCreateFreeThreadedMarshaler(static_cast<IKestruneAxControlHost*>(this), &m_freeThreadedMarshaler);

    m_axWidget = new QAxWidget(nullptr, Qt::WindowFlags());
    if (!m_axWidget->setControl(QString::fromLatin1(KestruneAxControlProgId))) {
        fail(kNotCreated);
        return;
    }
    if (!queryControl(IID_IKestruneAxControl, reinterpret_cast<void**>(&m_control))) {
        fail(kNoControl);
        return;
    }
    if (!queryControl(IID_IKestruneAxControl2, reinterpret_cast<void**>(&m_control2))) {
        fail(kNoControl2);
        return;
    }
    m_control2->SetHost2(static_cast<IKestruneAxControlHost*>(this));
}

CKestrunePlugin::~CKestrunePlugin()
{
    // The widget is the pane's only when the pane holds it (a pane made for
    // an earlier object holds that object's widget).
    const bool paneHoldsIt = m_pane && m_pane->widget() == m_axWidget;
    // What the control asks for from here on comes from its teardown: no
    // pane is shown, no dialog opened (its event loop would run queued work
    // inside this destructor), no action switched.
    m_going.store(true);
    // Each field is cleared before its release: the control's last release
    // may call back into this object, which must then find no control.
    release(m_control);
    release(m_control2);
    if (m_axWidget) {
        // The control goes now, while this host is still whole: its teardown
        // and its worker threads (which end with it) may call the host, and
        // the widget, which outlives this object in the host's output area,
        // must not keep a control whose host is gone.
        m_axWidget->clear();
        if (!paneHoldsIt && !m_axWidget->parent())
            delete m_axWidget.data();
    }
    release(m_freeThreadedMarshaler);
}

template <typename Interface>
void CKestrunePlugin::release(Interface*& itf)
{
    Interface* held = itf;
    itf = nullptr;
    if (held)
        held->Release();
}

bool CKestrunePlugin::queryControl(const IID& iid, void** out)
{
    void* itf = nullptr;
    const long hr = m_axWidget->queryInterface(toQUuid(iid), &itf);
    if (hr == S_OK && itf) {
        *out = itf;
        return true;
    }
    // A success code other than S_OK still handed out a reference; a failure
    // code's pointer is never trusted.
    if (SUCCEEDED(HRESULT(hr)) && itf)
        static_cast<IUnknown*>(itf)->Release();
    *out = nullptr;
    return false;
}

void CKestrunePlugin::fail(const char* text)
{
    m_hasError = true;
    // The address is a setting, UTF-8 as the build got it.
    m_errorString = QString::fromLatin1(text) + QLatin1Char(' ') + QString::fromUtf8(KESTRUNE_SUPPORT_URL);
}

#if KESTRUNE_HOST_INIT_RESULT
Utils::Result<> CKestrunePlugin::initialize(const QStringList&)
#else
bool CKestrunePlugin::initialize(const QStringList&, QString* errorString)
#endif
{
    m_theme.store(Utils::creatorTheme(), std::memory_order_release);
    if (m_hasError) {
#if KESTRUNE_HOST_INIT_RESULT
        return Utils::makeResult(false, m_errorString);
#else
        if (errorString)
            *errorString = m_errorString;
        return false;
#endif
    }

    m_control2->Initialize();

    Core::ActionContainer* menu = Core::ActionManager::createMenu(HostId(Constants::MENU_ID));
    menu->menu()->setTitle(tr("&Kestrune"));

    struct ActionRow {
        QString text;
        HostId id;
        void (CKestrunePlugin::*handler)();
        QString iconPath;
        QAction** store;
    };
    const ActionRow rows[] = {
        {tr("Kestrune Window"), HostId(Constants::ACTION_SHOW), &CKestrunePlugin::onShow, tr(Constants::ICON_WINDOW),
         nullptr},
        {tr("Options"), HostId(Constants::ACTION_OPTIONS), &CKestrunePlugin::onOptions, tr(Constants::ICON_OPTIONS),
         nullptr},
        {tr("Enable Kestrune"), HostId(Constants::ACTION_ENABLE), &CKestrunePlugin::onEnable, QString(),
         &m_enableAction},
        {tr("Disable Kestrune"), HostId(Constants::ACTION_DISABLE), &CKestrunePlugin::onDisable, QString(),
         &m_disableAction},
        {QString(), HostId(), nullptr, QString(), nullptr},
        {tr("Kestrune on the Web"), HostId(Constants::ACTION_HOME), &CKestrunePlugin::onHome, QString(), nullptr},
    };
    const Core::Context globalContext{HostId(Constants::C_GLOBAL)};
    for (const ActionRow& row : rows) {
        if (row.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = row.iconPath.isEmpty() ? new QAction(row.text, this)
                                                 : new QAction(QIcon(row.iconPath), row.text, this);
        Core::Command* command = Core::ActionManager::registerAction(action, row.id, globalContext, false);
        connect(action, &QAction::triggered, this, row.handler);
        menu->addAction(command);
        if (row.store)
            *row.store = action;
    }

    // In front of the Window menu when the host has one, else at the end.
    if (Core::ActionContainer* target = Core::ActionManager::actionContainer(HostId(KESTRUNE_MENU_TARGET))) {
        if (Core::ActionContainer* window = Core::ActionManager::actionContainer(HostId(Constants::MENU_WINDOW)))
            target->addMenu(window, menu);
        else
            target->addMenu(menu);
    }

    m_pane = CKestrunePane::instance(m_axWidget);
    ExtensionSystem::PluginManager::addObject(m_pane);

    updateEnableDisable();
#if KESTRUNE_HOST_INIT_RESULT
    return Utils::ResultOk;
#else
    return true;
#endif
}

void CKestrunePlugin::extensionsInitialized() {}

ExtensionSystem::IPlugin::ShutdownFlag CKestrunePlugin::aboutToShutdown()
{
    return SynchronousShutdown;
}

// A click queued before the destruction may arrive inside it (when the
// control's teardown runs the event loop): the control is gone by then.
void CKestrunePlugin::onShow()
{
    if (!m_going.load())
        showPane();
}

void CKestrunePlugin::onOptions()
{
    if (!m_going.load())
        m_control->ShowOptions();
}

void CKestrunePlugin::onEnable()
{
    if (!m_going.load())
        m_control->put_Enabled(VARIANT_TRUE);
}

void CKestrunePlugin::onDisable()
{
    if (!m_going.load())
        m_control->put_Enabled(VARIANT_FALSE);
}

void CKestrunePlugin::onHome()
{
    if (!m_going.load())
        m_control->VisitHomePage();
}

void CKestrunePlugin::updateEnableDisable()
{
    // Before initialisation has made them there are no actions to switch.
    if (!m_control || !m_enableAction || !m_disableAction)
        return;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (m_control->get_Enabled(&enabled) != S_OK)
        enabled = VARIANT_FALSE;
    m_enableAction->setVisible(enabled == VARIANT_FALSE);
    m_disableAction->setVisible(enabled != VARIANT_FALSE);
}

void CKestrunePlugin::showPane()
{
    if (m_pane)
        emit m_pane->showPage(Constants::SHOW_PAGE_FLAGS);
}

bool CKestrunePlugin::runOnMainThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return true;
    }
    QCoreApplication::postEvent(this, new MainThreadCall(std::move(work)));
    return false;
}

void CKestrunePlugin::customEvent(QEvent* event)
{
    if (event->type() == MainThreadCall::type()) {
        // Work queued before the destruction and delivered inside it (an
        // event loop in the control's teardown) is dropped, as ~QObject
        // drops what is still queued.
        if (!m_going.load())
            static_cast<MainThreadCall*>(event)->run();
        return;
    }
    ExtensionSystem::IPlugin::customEvent(event);
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IMarshal) {
        if (!m_freeThreadedMarshaler)
            return E_NOINTERFACE;
        return m_freeThreadedMarshaler->QueryInterface(riid, ppvObject);
    }
    if (riid == IID_IUnknown || riid == IID_IKestruneAxControlHost)
        *ppvObject = static_cast<IKestruneAxControlHost*>(this);
    else if (riid == IID_IKestruneAxControlHost2)
        *ppvObject = static_cast<IKestruneAxControlHost2*>(this);
    else if (riid == IID_IKestruneAxControlHost3)
        *ppvObject = static_cast<IKestruneAxControlHost3*>(this);
    else if (riid == IID_IKestruneAxControlHostTheme)
        *ppvObject = static_cast<IKestruneAxControlHostTheme*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CKestrunePlugin::AddRef()
{
    return 1;
}

ULONG STDMETHODCALLTYPE CKestrunePlugin::Release()
{
    return 1;
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::OpenFileAtLine(BSTR fileName, LONG line)
{
    if (m_going.load())
        return S_OK;
    // The caller frees the BSTR when the call returns: copy it first.
    const QString name = textOf(fileName);
    if (QThread::currentThread() == thread())
        return openFileAtLine(name, line);
    // Off the main thread the dialog's outcome is not known yet: the request
    // is queued and answered S_OK.
    runOnMainThread([this, name, line] { openFileAtLine(name, line); });
    return S_OK;
}

HRESULT CKestrunePlugin::openFileAtLine(const QString& fileName, int line)
{
    QString target = fileName;
    if (GetFileAttributesW(reinterpret_cast<LPCWSTR>(fileName.utf16())) == INVALID_FILE_ATTRIBUTES) {
        target = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString(), nullptr,
                                              QFileDialog::Options());
        if (target.isNull())
            return S_FALSE;
    }
    openEditorAtLine(target, line);
    return S_OK;
}

void CKestrunePlugin::openEditorAtLine(const QString& fileName, int line)
{
#if KESTRUNE_HOST_EDITOR_LINK
    Core::EditorManager::openEditorAt(Utils::Link(Utils::FilePath::fromString(fileName), line, 0), {},
                                      Core::EditorManager::NoFlags, nullptr);
#else
    Core::EditorManager::openEditorAt(fileName, line, 0, HostId(), Core::EditorManager::NoFlags, nullptr);
#endif
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::ShowToolWindow()
{
    if (m_going.load())
        return S_OK;
    runOnMainThread([this] { showPane(); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::PropertyChanged(BSTR propertyName)
{
    if (!m_going.load() && isExactly(propertyName, OLESTR("Enabled")))
        runOnMainThread([this] { updateEnableDisable(); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::OnProcessStarted()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::OnProcessFinished()
{
    if (m_going.load())
        return S_OK;
    runOnMainThread([this] { processFinished(); });
    return S_OK;
}

void CKestrunePlugin::processFinished()
{
    // Before initialisation there is no pane to show the results in.
    if (!m_control || !m_pane)
        return;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (m_control->get_Enabled(&enabled) != S_OK || enabled == VARIANT_FALSE)
        return;
    showPane();
    m_control->ShowResults();
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::GetHostTheme(IKestruneAxControlHostTheme** theme)
{
    return QueryInterface(IID_IKestruneAxControlHostTheme, reinterpret_cast<void**>(theme));
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::GetOption(ULONG_PTR, LPCWSTR optionName, VARIANT* value)
{
    if (!optionName || lstrcmpiW(optionName, OLESTR("UseVSColorScheme")) != 0)
        return S_FALSE;
    if (!value)
        return E_POINTER;
    value->vt = VT_BOOL;
    value->boolVal = m_theme.load(std::memory_order_acquire) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CKestrunePlugin::GetColor(UINT index, COLORREF* color)
{
    if (!color)
        return E_POINTER;
    if (index >= UINT(sizeof HostThemeRoles / sizeof HostThemeRoles[0]))
        return E_INVALIDARG;
    const Utils::Theme* theme = m_theme.load(std::memory_order_acquire);
    if (!theme)
        return E_UNEXPECTED;
    const QColor c = theme->color(Utils::Theme::Color(HostThemeRoles[index]));
    *color = RGB(c.red(), c.green(), c.blue());
    return S_OK;
}

} // namespace Internal
} // namespace Kestrune

#include "moc_CKestrunePlugin.cpp"
