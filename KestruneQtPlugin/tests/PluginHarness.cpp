/*
 * Builds one plug-in object against the host functions in QtCreatorStandIn and a scripted control,
 * and adds free helpers for file dialogs, event pumping and BSTRs. The constructor resets the host
 * and registers a factory for the control's prog id that shares the harness's ControlScript; for
 * ControlSetup::Missing it registers none. It also installs a theme whose colours come from
 * roleColor, and the destructor undoes each of these steps. Tests call create, then initialize,
 * which on success hooks the pooled pane's showPage into the script's log. pooledPane finds that
 * pane among the plug-in manager's objects.
 */
#include "PluginHarness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using namespace Kestrune::Internal;

QColor roleColor(int role)
{
    // Red takes the low byte of role and green the next byte. For example, role 0x0102 gives red
    // 2, green 1, blue 0xA5 and alpha 0x3C.
    return QColor(role & 0xFF, (role >> 8) & 0xFF, 0xA5, 0x3C);
}

COLORREF expectedColorOfRole(int role)
{
    // The same channels packed as a COLORREF with red in the lowest byte and no alpha byte. Role
    // 0x0102 gives 0x00A50102, so a colour that carries alpha into the top byte fails the
    // comparison.
    return COLORREF(role & 0xFF) | (COLORREF((role >> 8) & 0xFF) << 8) | (COLORREF(0xA5) << 16);
}

PluginHarness::PluginHarness(ControlSetup setup, const QtCreatorStandIn::HostMenus& menus)
{
    // Each harness starts from a reset host, no recorded setControl calls and no registered
    // control, so nothing from an earlier test carries over.
    QtCreatorStandIn::resetHost(menus);
    QAxStandIn::clearSetControlCalls();
    QAxStandIn::unregisterControl(QStringLiteral("KestruneLibrary.KestruneAxControl"));
    // Each flag is set only for its matching setup, so at most one of them is true.
    script->lacksControl = setup == ControlSetup::LacksControl;
    script->lacksControl2 = setup == ControlSetup::LacksControl2;
    if (setup != ControlSetup::Missing) {
        // The factory lambda holds its own shared_ptr copy, so every control it creates shares
        // this harness's script.
        std::shared_ptr<ControlScript> s = script;
        QAxStandIn::registerControl(QStringLiteral("KestruneLibrary.KestruneAxControl"),
                                    [s] { return KestruneStandIn::createControl(s); });
    }
    // Installed before create, so the plug-in object sees the theme from its own construction
    // onward.
    theme.setColorFunction(roleColor);
    Utils::setCreatorTheme(&theme);
}

PluginHarness::~PluginHarness()
{
    // A pending dialog script is dropped first, then the plug-in object is deleted before the
    // pane, as the host does. The theme is cleared only after both are gone.
    cancelFileDialogScript();
    destroyPlugin();
    destroyPane();
    Utils::setCreatorTheme(nullptr);
    // Resets the marshaler failure switch so the next test starts without it.
    ComStandIn::setFreeThreadedMarshalerFails(false);
    QAxStandIn::unregisterControl(QStringLiteral("KestruneLibrary.KestruneAxControl"));
}

CKestrunePlugin* PluginHarness::create()
{
    // The harness owns the object until destroyPlugin deletes it.
    plugin = new CKestrunePlugin;
    return plugin;
}

bool PluginHarness::initialize(QString* error)
{
    const QStringList arguments{QStringLiteral("-noload"), QStringLiteral("Kestrune"), QStringLiteral("--junk")};
#if KESTRUNE_HOST_INIT_RESULT
    // KESTRUNE_HOST_INIT_RESULT selects the Result-returning initialize. The error text stays
    // empty on success.
    const Utils::Result<> result = plugin->initialize(arguments);
    if (error)
        *error = result ? QString() : result.error();
    if (result)
        recordShowPage();
    return bool(result);
#else
    QString text;
    const bool ok = plugin->initialize(arguments, &text);
    if (error)
        *error = text;
    if (ok)
        recordShowPage();
    return ok;
#endif
}

void PluginHarness::recordShowPage()
{
    CKestrunePane* pane = pooledPane();
    // No pane is pooled after a failed initialize, and then nothing is connected.
    if (!pane)
        return;
    // Direct connection: the slot sees the thread the signal was emitted on.
    QObject::connect(
        pane, &Core::IOutputPane::showPage, pane,
        [this](int flags) {
            // The flags go into the same list as the control's calls, so tests can check the order
            // of pane shows against control calls.
            script->record("showPage(" + std::to_string(flags) + ")");
            lastShowPageThread = QThread::currentThread();
            ++showPageCount;
        },
        Qt::DirectConnection);
}

void PluginHarness::destroyPlugin()
{
    delete plugin;
    plugin = nullptr;
}

void PluginHarness::destroyPane()
{
    // Deleting a null pointer does nothing, so this also works when no pane exists.
    delete pooledPane();
}

CKestrunePane* PluginHarness::pooledPane()
{
    // Returns the first CKestrunePane in the object pool, or nullptr when none was added.
    for (QObject* o : ExtensionSystem::PluginManager::allObjects())
        if (auto* pane = qobject_cast<CKestrunePane*>(o))
            return pane;
    return nullptr;
}

QAction* PluginHarness::action(const char* id) const
{
    // Linear search in which the first registration whose HostId matches wins. Returns nullptr
    // when the id is absent.
    for (const QtCreatorStandIn::Registration& r : QtCreatorStandIn::registrations())
        if (r.id == HostId(id))
            return r.action;
    return nullptr;
}

Core::ActionContainer* PluginHarness::container(const char* id) const
{
    return Core::ActionManager::actionContainer(HostId(id));
}

// The QPointer becomes null once the timer is deleted, whether by cancelFileDialogScript or by the
// timer's own deleteLater. The delete therefore never reaches a freed timer.
static QPointer<QTimer> g_dialogScript;

void cancelFileDialogScript()
{
    delete g_dialogScript.data();
}

void scriptNextFileDialog(std::function<void(QFileDialog*)> step)
{
    cancelFileDialogScript();
    // The timer has no parent; it is freed either through g_dialogScript or by its own
    // deleteLater.
    auto* timer = new QTimer;
    g_dialogScript = timer;
    // Polls every 10 ms because the dialog runs its own modal loop. The timer fires inside that
    // loop until the dialog is the active modal widget.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped and scheduled for deletion before step runs. A step that opens
            // another modal loop then cannot make it fire again.
            timer->stop();
            timer->deleteLater();
            step(dialog);
        }
    });
    timer->start();
}

void answerFileDialog(QFileDialog* dialog, const QString& path)
{
    // A null QString cancels the dialog. An empty but non-null path is still typed in and
    // accepted.
    if (path.isNull()) {
        dialog->reject();
        return;
    }
    // The widget dialog takes its answer from its file-name field.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setText(path);
    // accept is invoked by name through the meta-object and runs at once.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // Gives up after 5000 ms of wall time, so a condition that never holds returns false after
        // about five seconds.
        if (t.elapsed() > 5000)
            return false;
        // Each pass processes events for at most 20 ms, then sleeps 1 ms so a condition set by
        // another thread gets time to change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

BSTR makeBstr(const std::u16string& text)
{
    // Length-counted, so embedded nulls survive into the BSTR. PropertyChangedActsOnExactlyEnabled
    // relies on this for "Enabled\0x".
    return SysAllocStringLen(text.data(), UINT(text.size()));
}
