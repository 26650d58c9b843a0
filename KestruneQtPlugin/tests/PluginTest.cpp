// The plug-in object: construction, initialisation, menu, actions, the
// Enabled round trip and destruction, against the stand-in host and control.
#include "PluginHarness.h"

#include <KestruneSettings.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <algorithm>
#include <atomic>
#include <future>
#include <tuple>
#include <QTranslator>

using namespace Kestrune::Internal;
using Strings = std::vector<std::string>;

namespace {

// Appended after one space to every failure text and compared verbatim.
const std::string kSupport = KESTRUNE_SUPPORT_URL;

int countOf(const Strings& calls, const std::string& method)
{
    // Counts only exact matches, so "showPage(3)" is not counted under "showPage".
    return int(std::count(calls.begin(), calls.end(), method));
}

} // namespace

TEST(PluginLifecycle, CallLogFromConstructionToDestruction)
{
    // Marshalers left alive by earlier tests form the baseline, so only this object's marshaler is
    // counted.
    const int ftmsBefore = ComStandIn::liveFreeThreadedMarshalers();
    PluginHarness h;
    CKestrunePlugin* plugin = h.create();

    // Construction alone creates the control: one setControl with the prog id, then both interface
    // queries and SetHost2, all before initialize.
    EXPECT_EQ(QAxStandIn::setControlCalls(), QStringList{QStringLiteral("KestruneLibrary.KestruneAxControl")});
    EXPECT_EQ(h.log(), (Strings{"QueryInterface(IKestruneAxControl)", "QueryInterface(IKestruneAxControl2)",
                                "SetHost2"}));
    // The host handed over is the object's IUnknown identity, and the
    // free-threaded marshaler aggregates that same identity.
    IKestruneAxControlHost* given = h.script->host();
    // The host handed to SetHost2 must be the plug-in object's own IKestruneAxControlHost base.
    ASSERT_EQ(given, static_cast<IKestruneAxControlHost*>(plugin));
    void* identity = nullptr;
    ASSERT_EQ(given->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, given);
    EXPECT_EQ(ComStandIn::lastMarshalerOuter(), static_cast<IUnknown*>(given));
    EXPECT_EQ(ComStandIn::liveFreeThreadedMarshalers(), ftmsBefore + 1);
    // The widget's reference plus the two interfaces.
    EXPECT_EQ(h.script->references(), 3);

    ASSERT_TRUE(h.initialize());
    // initialize adds exactly Initialize and one get_Enabled, and none of the construction calls
    // is repeated.
    EXPECT_EQ(h.log(), (Strings{"QueryInterface(IKestruneAxControl)", "QueryInterface(IKestruneAxControl2)",
                                "SetHost2", "Initialize", "get_Enabled"}));

    h.destroyPlugin();
    // The full call list, including the Release calls that the default log leaves out.
    const Strings all = h.script->methods(true);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(Strings(all.end() - 3, all.end()), (Strings{"Release", "Release", "Release"}))
        << "the two interfaces, then the widget's reference";
    EXPECT_EQ(h.script->references(), 0);
    EXPECT_TRUE(h.script->destroyed()) << "the control goes with its host";
    EXPECT_EQ(ComStandIn::liveFreeThreadedMarshalers(), ftmsBefore);
    // SetHost is bypassed by SetHost2, and ShowResults only follows a finished process. None of
    // these four may appear in a plain lifecycle.
    for (const char* never : {"SetHost", "Reserved1", "Reserved2", "ShowResults"})
        EXPECT_EQ(countOf(h.log(), never), 0) << never;
    // The pane outlives the plug-in object; only destroyPane deletes it, as the host does at
    // shutdown.
    CKestrunePane* pane = PluginHarness::pooledPane();
    ASSERT_NE(pane, nullptr);
    auto* widget = qobject_cast<QAxWidget*>(pane->widget());
    ASSERT_NE(widget, nullptr) << "the pane keeps its widget";
    EXPECT_TRUE(widget->isNull()) << "an empty one";

    h.destroyPane();
    // No widget is left alive, because the pane's widget went with the pane.
    EXPECT_EQ(QAxStandIn::liveWidgets(), 0);
}

TEST(PluginLifecycle, ControlCallingBackBeforeInitialisationFinished)
{
    PluginHarness h;
    std::vector<VARIANT_BOOL> themeAnswers;
    std::vector<HRESULT> results;
    // 99 is a sentinel that stays in place if onInitialize never runs.
    size_t menusAtInitialize = 99;
    // The same calls run twice, once from SetHost2 during construction and once from Initialize,
    // so the answers can be compared between the two moments.
    auto callBack = [&](IKestruneAxControlHost* host) {
        IKestruneAxControlHost3* host3 = nullptr;
        ASSERT_EQ(host->QueryInterface(IID_IKestruneAxControlHost3, reinterpret_cast<void**>(&host3)), S_OK);
        VARIANT v;
        VariantInit(&v);
        results.push_back(host3->GetOption(0, OLESTR("UseVSColorScheme"), &v));
        // The first answer comes during construction and the second during initialize.
        themeAnswers.push_back(v.boolVal);
        host3->Release();
        BSTR enabled = SysAllocString(OLESTR("Enabled"));
        results.push_back(host->ShowToolWindow());
        results.push_back(host->PropertyChanged(enabled));
        SysFreeString(enabled);
        IKestruneAxControlHost2* host2 = nullptr;
        host->QueryInterface(IID_IKestruneAxControlHost2, reinterpret_cast<void**>(&host2));
        results.push_back(host2->OnProcessFinished());
    };
    h.script->onSetHost2 = callBack;
    h.script->onInitialize = [&](IKestruneAxControlHost* host) {
        menusAtInitialize = size_t(QtCreatorStandIn::createdMenus().size());
        callBack(host);
    };
    h.script->enabled = true;
    h.create();
    ASSERT_TRUE(h.initialize());

    // Zero created menus at Initialize show that the control is initialised before the plug-in
    // builds its menu.
    EXPECT_EQ(menusAtInitialize, 0u) << "Initialize comes before the menu";
    // The theme is read at the start of initialize: not yet in the constructor.
    EXPECT_EQ(themeAnswers, (std::vector<VARIANT_BOOL>{VARIANT_FALSE, VARIANT_TRUE}));
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    // Nothing to switch or show yet: the only get_Enabled is initialize's own.
    EXPECT_EQ(countOf(h.log(), "get_Enabled"), 1);
    EXPECT_EQ(countOf(h.log(), "ShowResults"), 0);
}

TEST(PluginLifecycle, HostNotificationsDoNothing)
{
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    // Cleared so only calls made by the two notifications could appear.
    h.script->clearCalls();
    h.plugin->extensionsInitialized();
    EXPECT_EQ(h.plugin->aboutToShutdown(), ExtensionSystem::IPlugin::SynchronousShutdown);
    // SynchronousShutdown is pinned to the value 0 as well as to the enum name.
    EXPECT_EQ(int(ExtensionSystem::IPlugin::SynchronousShutdown), 0);
    // methods(true) includes reference counting, so not even an AddRef or a Release may happen.
    EXPECT_TRUE(h.script->methods(true).empty());
}

TEST(PluginLifecycle, NeverInitialisedPluginFreesItsWidget)
{
    // Created but never initialised, the object has made its control and widget but no pane, so
    // both must go with the object.
    PluginHarness h;
    h.create();
    h.destroyPlugin();
    EXPECT_TRUE(h.script->destroyed());
    EXPECT_EQ(QAxStandIn::liveWidgets(), 0);
}

namespace {

// Every host method, as a control calls them: through the host it was given
// and what QueryInterface on it yields. Counts the answers it did not expect.
void callEveryHostMethod(IKestruneAxControlHost* host, const QString& fileName, std::atomic<int>& wrong)
{
    // Failures are counted rather than asserted, so every call below is still made after an
    // unexpected answer. The caller checks the total afterwards.
    auto expect = [&](bool ok) {
        if (!ok)
            ++wrong;
    };
    BSTR enabled = SysAllocString(OLESTR("Enabled"));
    expect(host->PropertyChanged(enabled) == S_OK);
    SysFreeString(enabled);
    expect(host->ShowToolWindow() == S_OK);
    // Built from the QString's UTF-16 data and length, so the path reaches the host unchanged.
    BSTR file = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(fileName.utf16()), UINT(fileName.size()));
    // Must answer S_OK whether the file exists or not. The caller chooses a missing or an existing
    // path.
    expect(host->OpenFileAtLine(file, 3) == S_OK);
    SysFreeString(file);

    IKestruneAxControlHost2* host2 = nullptr;
    expect(host->QueryInterface(IID_IKestruneAxControlHost2, reinterpret_cast<void**>(&host2)) == S_OK);
    if (host2) {
        expect(host2->OnProcessStarted() == S_OK);
        expect(host2->OnProcessFinished() == S_OK);
        host2->Release();
    }
    IKestruneAxControlHost3* host3 = nullptr;
    expect(host->QueryInterface(IID_IKestruneAxControlHost3, reinterpret_cast<void**>(&host3)) == S_OK);
    if (host3) {
        VARIANT value;
        VariantInit(&value);
        expect(host3->GetOption(0, OLESTR("UseVSColorScheme"), &value) == S_OK);
        IKestruneAxControlHostTheme* theme = nullptr;
        expect(host3->GetHostTheme(&theme) == S_OK);
        if (theme) {
            COLORREF color = 0;
            const HRESULT hr = theme->GetColor(0, &color);
            expect(hr == S_OK || hr == E_UNEXPECTED); // E_UNEXPECTED: never initialised, no theme
            theme->Release();
        }
        host3->Release();
    }
    IUnknown* marshal = nullptr;
    // IMarshal must be answered too. The pointer is released at once.
    expect(host->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)) == S_OK);
    if (marshal)
        marshal->Release();
}

// Counts the file dialogs that open and cancels each one: a dialog where
// none may open fails the test instead of blocking it.
class FileDialogWatch : public QObject
{
public:
    // An application-wide filter sees every object's events, so a file dialog opened anywhere is
    // caught.
    FileDialogWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~FileDialogWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int opened = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counted on Show and rejected by a queued call, which the dialog's own exec loop delivers
        // so that it returns instead of blocking the test.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                ++opened;
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            }
        // The event is never consumed, so the dialog still shows normally.
        return false;
    }
};

} // namespace

// The host deletes the plug-in object before it tears down its output area.
// The control must not outlive its host: it reports from its own teardown,
// and its worker thread calls the host and hands work to the main thread
// while the object is being destroyed. Run under ASan, a call that reached
// freed memory fails here. Once the destruction has begun the host acts on
// nothing: no dialog opens inside the destructor, no pane is shown and no
// editor opened.
TEST(PluginTeardown, TheControlGoesWhileItsHostIsValid)
{
    // initialised means initialize ran. handedOver means the output area took the pane's widget
    // through outputWidget. outputAreaFirst means that area is deleted before the plug-in object.
    struct Row {
        const char* name;
        bool initialised;
        bool handedOver;
        bool outputAreaFirst;
    };
    const Row rows[] = {
        {"the host took the widget", true, true, false},
        {"the widget is still the pane's", true, false, false},
        {"the host tore its output area down first", true, true, true},
        {"never initialised", false, false, false},
    };
    // The teardown asks for a missing file: on the main thread that means
    // the dialog. The worker asks for one that exists: in a host that still
    // acts, each of its requests would open a dialog inside the one before.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.cpp"));
    const QString existing = dir.filePath(QStringLiteral("teardown.cpp"));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken per row so each row checks its own marshaler.
        const int ftmsBefore = ComStandIn::liveFreeThreadedMarshalers();
        // Before the harness: the control's teardown and worker count into
        // them while the harness deletes the plug-in object, also after an
        // early return.
        std::atomic<int> wrong{0}, teardowns{0}, workerSteps{0};
        // Declared before the harness so it is destroyed after it, which keeps the filter
        // installed through the harness's own teardown.
        FileDialogWatch dialogs;
        PluginHarness h;
        h.script->onTeardown = [&](IKestruneAxControlHost* host) {
            ++teardowns;
            callEveryHostMethod(host, missing, wrong);
        };
        h.script->workerStep = [&](IKestruneAxControlHost* host) {
            ++workerSteps;
            callEveryHostMethod(host, existing, wrong);
        };
        h.create();
        // Owned by the test. For handed-over rows it receives the pane's widget through
        // outputWidget.
        auto* outputArea = new QWidget;
        if (row.initialised) {
            ASSERT_TRUE(h.initialize());
            if (row.handedOver)
                PluginHarness::pooledPane()->outputWidget(outputArea);
        }
        // In this row the area is already gone when the plug-in object is deleted.
        if (row.outputAreaFirst) {
            delete outputArea;
            outputArea = nullptr;
            EXPECT_FALSE(h.script->destroyed()) << "the plug-in object still holds the control";
        }

        // Only what the destruction does counts.
        QtCreatorStandIn::clearOpenRequests();
        dialogs.opened = 0;
        h.destroyPlugin();
        // Marks the point after which the control's log must gain nothing; the end of the row
        // checks that it is still the last entry.
        h.script->record("plug-in object deleted");
        EXPECT_EQ(dialogs.opened, 0) << "no dialog inside the destructor";
        EXPECT_EQ(h.showPageCount, 0) << "no pane shown by a control that goes";
        EXPECT_TRUE(QtCreatorStandIn::openRequests().isEmpty());
        EXPECT_TRUE(h.script->destroyed()) << "the control went with its host";
        EXPECT_EQ(h.script->references(), 0) << "every reference released once";
        EXPECT_EQ(ComStandIn::liveFreeThreadedMarshalers(), ftmsBefore);
        EXPECT_EQ(teardowns.load(), 1);
        if (row.initialised) {
            // At least two steps: one before the destruction and one during it.
            EXPECT_GE(workerSteps.load(), 2) << "the worker also called during the destruction";
        }
        // Covers every host call from both the teardown and the worker, on either thread.
        EXPECT_EQ(wrong.load(), 0);

        // What the worker handed over is dropped, and the rest of the
        // host's teardown reaches no control.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Deleting a null pointer does nothing, which covers the row whose area is already
        // deleted.
        delete outputArea;
        h.destroyPane();
        EXPECT_EQ(QAxStandIn::liveWidgets(), 0);
        // The marker is still the last entry, so nothing in the later teardown reached the
        // control.
        EXPECT_EQ(h.log().back(), "plug-in object deleted");
    }
}

namespace {

// Counts the custom events delivered to an object: the work queued to the
// plug-in object, whether it then acts or not.
class QueuedWorkWatch : public QObject
{
public:
    // Reset by no one, so it counts from the moment the filter is installed.
    int delivered = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only event types at or above QEvent::User count, so Qt's ordinary events to the object
        // are ignored.
        if (event->type() >= QEvent::User)
            ++delivered;
        return false;
    }
};

} // namespace

// A control may run the event loop in its last release (a message box, a
// wait that dispatches messages). What was queued for the plug-in object
// before the host deleted it is delivered inside the destructor then, and
// must find a host that acts on nothing. The worker asks for a missing file
// and for the pane just before the delete.
TEST(PluginTeardown, WorkQueuedBeforeTheDeleteActsOnNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.cpp"));
    // Before the harness: the control's teardown and worker use them while
    // the harness deletes the plug-in object, also after an early return.
    std::atomic<int> wrong{0}, teardowns{0};
    // Lets only the worker's first step fulfil the promise, because a second set_value on a
    // std::promise throws.
    std::atomic<bool> firstStep{true};
    std::promise<void> queued;
    std::future<void> queuedDone = queued.get_future();
    FileDialogWatch dialogs;
    QueuedWorkWatch work;
    PluginHarness h;
    h.script->enabled = true;
    h.script->onTeardown = [&](IKestruneAxControlHost*) {
        ++teardowns;
        // Runs the event loop inside the control's last release, so work queued before the delete
        // is delivered inside the destructor.
        QCoreApplication::processEvents();
    };
    h.script->workerStep = [&](IKestruneAxControlHost* host) {
        callEveryHostMethod(host, missing, wrong);
        if (firstStep.exchange(false))
            queued.set_value();
    };
    h.create();
    ASSERT_TRUE(h.initialize());
    // The worker's first requests are queued; no event loop has run them.
    queuedDone.wait();
    // Watches only the plug-in object, so what counts is what reaches it from the teardown's event
    // loop.
    h.plugin->installEventFilter(&work);

    QtCreatorStandIn::clearOpenRequests();
    dialogs.opened = 0;
    h.showPageCount = 0;
    // Cleared so the log holds only what the destruction causes. An empty log then means no call
    // reached the control and no showPage was recorded.
    h.script->clearCalls();
    h.destroyPlugin();
    EXPECT_EQ(teardowns.load(), 1);
    // A count above zero shows the queued requests really ran inside the destructor, so the checks
    // below test the object's guard and not an empty queue.
    EXPECT_GT(work.delivered, 0) << "the teardown's event loop delivered the queued work";
    EXPECT_EQ(dialogs.opened, 0) << "no dialog inside the destructor";
    EXPECT_EQ(h.showPageCount, 0) << "no pane shown by work of a control that goes";
    EXPECT_TRUE(QtCreatorStandIn::openRequests().isEmpty());
    EXPECT_EQ(h.log(), Strings()) << "no call reaches the control, no pane shown";
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(h.script->destroyed());
}

// A menu click queued before the delete reaches its slot inside the
// destructor when the control's teardown runs the event loop; the control
// pointer is already cleared then, and the slot must do nothing.
TEST(PluginTeardown, MenuClickQueuedBeforeTheDeleteDoesNothing)
{
    // Every menu action id, one row each.
    const char* const rows[] = {"Kestrune.Options", "Kestrune.Enable", "Kestrune.Disable", "Kestrune.Home",
                                "Kestrune.Show"};
    for (const char* id : rows) {
        SCOPED_TRACE(id);
        std::atomic<int> teardowns{0};
        int triggered = 0;
        PluginHarness h;
        h.script->onTeardown = [&](IKestruneAxControlHost*) {
            ++teardowns;
            // The event loop run here delivers the queued trigger inside the destructor.
            QCoreApplication::processEvents();
        };
        h.create();
        ASSERT_TRUE(h.initialize());
        QAction* action = h.action(id);
        ASSERT_NE(action, nullptr);
        // Counts the click apart from the plug-in's own slot, to prove the trigger really fired
        // during the destruction.
        QObject::connect(action, &QAction::triggered, action, [&] { ++triggered; });
        // Queued so the trigger waits for the next event loop, which is the one the control's
        // teardown runs.
        ASSERT_TRUE(QMetaObject::invokeMethod(action, "trigger", Qt::QueuedConnection));

        h.showPageCount = 0;
        h.script->clearCalls();
        h.destroyPlugin();
        EXPECT_EQ(teardowns.load(), 1);
        EXPECT_EQ(triggered, 1) << "the click came during the destruction";
        // Empty because the slot finds the control pointer already cleared.
        EXPECT_EQ(h.log(), Strings()) << "no call reaches the control, no pane shown";
        EXPECT_EQ(h.showPageCount, 0);
        EXPECT_TRUE(h.script->destroyed());
    }
}

// The instance export makes a new object once the host deleted the first;
// the first object's pane lives on and is the one the new object gets.
TEST(PluginTeardown, ObjectMadeAgainBesideTheSurvivingPane)
{
    struct Row {
        const char* name;
        bool handedOver;
    };
    const Row rows[] = {
        {"the host took the first widget", true},
        {"the first widget is still the pane's", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluginHarness h;
        auto* outputArea = new QWidget;
        h.create();
        ASSERT_TRUE(h.initialize());
        CKestrunePane* pane = PluginHarness::pooledPane();
        ASSERT_NE(pane, nullptr);
        // A QPointer lets the test notice if the first widget is deleted along the way.
        QPointer<QAxWidget> first = qobject_cast<QAxWidget*>(pane->widget());
        ASSERT_NE(first, nullptr);
        if (row.handedOver) {
            // outputWidget hands back the pane's widget, which here is the first object's.
            EXPECT_EQ(pane->outputWidget(outputArea), first.data());
        }
        h.destroyPlugin();

        // A second object on the same harness and script, made after the first was deleted.
        h.create();
        ASSERT_TRUE(h.initialize());
        EXPECT_EQ(PluginHarness::pooledPane(), pane) << "still the one pane";
        EXPECT_EQ(pane->widget(), first.data()) << "it keeps its first widget";
        EXPECT_TRUE(first->isNull()) << "the pane serves no control of the deleted object";
        // Only the second object's control is alive; the first went with the first object.
        EXPECT_EQ(h.script->liveControls.load(), 1);
        // Two widgets: the first one, kept by the pane, and the second object's own.
        EXPECT_EQ(QAxStandIn::liveWidgets(), 2);

        h.destroyPlugin();
        EXPECT_EQ(QAxStandIn::liveWidgets(), 1) << "the second object's own widget is freed";
        EXPECT_TRUE(h.script->destroyed());
        EXPECT_EQ(h.script->references(), 0);
        // The pane still holds the first widget after the second object goes.
        EXPECT_FALSE(first.isNull());

        delete outputArea;
        h.destroyPane();
        EXPECT_EQ(QAxStandIn::liveWidgets(), 0);
    }
}

TEST(PluginLifecycle, MetaCastAnswersTheHostInterfaces)
{
    PluginHarness h;
    CKestrunePlugin* p = h.create();
    // Each host interface name maps to that base's address inside the object, which can differ
    // from p under multiple inheritance.
    EXPECT_EQ(p->qt_metacast("IKestruneAxControlHost"), static_cast<void*>(static_cast<IKestruneAxControlHost*>(p)));
    EXPECT_EQ(p->qt_metacast("IKestruneAxControlHost2"), static_cast<void*>(static_cast<IKestruneAxControlHost2*>(p)));
    EXPECT_EQ(p->qt_metacast("IKestruneAxControlHost3"), static_cast<void*>(static_cast<IKestruneAxControlHost3*>(p)));
    EXPECT_EQ(p->qt_metacast("IKestruneAxControlHostTheme"),
              static_cast<void*>(static_cast<IKestruneAxControlHostTheme*>(p)));
    EXPECT_EQ(p->qt_metacast("Kestrune::Internal::CKestrunePlugin"), static_cast<void*>(p));
    // IKestruneAxControl is not a base of the plug-in object, so its name yields nullptr.
    EXPECT_EQ(p->qt_metacast("IKestruneAxControl"), nullptr);
    EXPECT_STREQ(p->metaObject()->className(), "Kestrune::Internal::CKestrunePlugin");
    // qobject_cast must reach IPlugin for the host to treat the object as a plug-in.
    EXPECT_NE(qobject_cast<ExtensionSystem::IPlugin*>(p), nullptr);
}

// Each failure, in this build's initialize form.
TEST(PluginFailure, TextsAndNothingBuilt)
{
    struct Row {
        ControlSetup setup;
        const char* text;
        Strings calls;
    };
    // Each setup fails one step later than the one before. calls lists the queries made before the
    // failure, and there are none for a missing prog id.
    const Row rows[] = {
        {ControlSetup::Missing,
         "Failed to instantiate COM object, prog id is \"KestruneLibrary.KestruneAxControl\". Try to install "
         "Kestrune again or contact vendor at",
         {}},
        {ControlSetup::LacksControl,
         "KestruneLibrary.KestruneAxControl doesn't support IKestruneAxControl. Try to install Kestrune again or "
         "contact vendor at",
         {"QueryInterface(IKestruneAxControl)"}},
        {ControlSetup::LacksControl2,
         "KestruneLibrary.KestruneAxControl doesn't support IKestruneAxControl2. Try to install Kestrune again or "
         "contact vendor at",
         {"QueryInterface(IKestruneAxControl)", "QueryInterface(IKestruneAxControl2)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        PluginHarness h(row.setup);
        h.create();
        QString error;
        EXPECT_FALSE(h.initialize(&error));
        // The support text follows the row's text after exactly one space.
        EXPECT_EQ(error.toStdString(), std::string(row.text) + " " + kSupport);
        EXPECT_EQ(h.log(), row.calls);
        // A failed initialize leaves no menu, action registration, pane or container behind.
        EXPECT_TRUE(QtCreatorStandIn::createdMenus().isEmpty());
        EXPECT_TRUE(QtCreatorStandIn::registrations().isEmpty());
        EXPECT_EQ(PluginHarness::pooledPane(), nullptr);
        EXPECT_EQ(h.container("Kestrune.Menu"), nullptr);
        h.destroyPlugin();
        EXPECT_EQ(h.script->references(), 0) << "every reference taken is given back";
        // The widget made in the constructor goes with the object because no pane took it.
        EXPECT_EQ(QAxStandIn::liveWidgets(), 0) << "the widget no pane took is freed";
    }
}

TEST(PluginFailure, RefusedQueryThatStillWritesAPointer)
{
    PluginHarness h(ControlSetup::LacksControl2);
    // The refused query still writes a non-null pointer through its out argument, and the plug-in
    // must neither keep nor release it.
    h.script->refusedQueryWritesPointer = true;
    h.create();
    EXPECT_FALSE(h.initialize());
    h.destroyPlugin(); // releasing the written pointer would crash
    EXPECT_EQ(h.script->references(), 0);
}

#if !KESTRUNE_HOST_INIT_RESULT
TEST(PluginFailure, NullErrorTextFromTheHost)
{
    PluginHarness h(ControlSetup::Missing);
    h.create();
    // With the bool-returning initialize, a null error pointer must still allow a plain failure.
    EXPECT_FALSE(h.plugin->initialize(QStringList(), nullptr));
}
#endif

TEST(PluginMenu, ActionsInOrder)
{
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());

    // Exactly one menu is created, with this id.
    EXPECT_EQ(QtCreatorStandIn::createdMenus(), QList<HostId>{HostId("Kestrune.Menu")});
    Core::ActionContainer* menu = h.container("Kestrune.Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menu()->title(), QStringLiteral("&Kestrune"));

    struct Row {
        Core::ActionContainer::Entry::Kind kind;
        const char* id;
        const char* text;
        bool icon;
    };
    // Expected entries in order: only Show and Options have icons, and a separator comes before
    // the web entry.
    const Row rows[] = {
        {Core::ActionContainer::Entry::Action, "Kestrune.Show", "Kestrune Window", true},
        {Core::ActionContainer::Entry::Action, "Kestrune.Options", "Options", true},
        {Core::ActionContainer::Entry::Action, "Kestrune.Enable", "Enable Kestrune", false},
        {Core::ActionContainer::Entry::Action, "Kestrune.Disable", "Disable Kestrune", false},
        {Core::ActionContainer::Entry::Separator, "", "", false},
        {Core::ActionContainer::Entry::Action, "Kestrune.Home", "Kestrune on the Web", false},
    };
    const QList<Core::ActionContainer::Entry>& entries = menu->entries();
    ASSERT_EQ(entries.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(entries[i].kind, row.kind);
        // No entry names a group, so each went into the default group.
        EXPECT_FALSE(entries[i].group.isValid()) << "default group";
        if (row.kind != Core::ActionContainer::Entry::Action)
            continue;
        Core::Command* command = entries[i].command;
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->id(), HostId(row.id));
        EXPECT_EQ(command->action()->text(), QString::fromLatin1(row.text));
        EXPECT_EQ(!command->action()->icon().isNull(), row.icon);
        // Each action is parented to the plug-in object, so it is deleted with it.
        EXPECT_EQ(command->action()->parent(), h.plugin);
        EXPECT_TRUE(command->action()->shortcut().isEmpty());
        EXPECT_EQ(command->context().size(), 1);
        // Each command has exactly one context, the global one.
        EXPECT_EQ(command->context().at(0), HostId("Global Context"));
        EXPECT_FALSE(command->isScriptable());
    }
    EXPECT_EQ(QtCreatorStandIn::registrations().size(), 5);
    // CKestrunePane::instance(nullptr) must return the same pane as the pool.
    EXPECT_EQ(PluginHarness::pooledPane(), CKestrunePane::instance(nullptr));
}

namespace {

QStringList entryIds(Core::ActionContainer* c)
{
    QStringList ids;
    for (const Core::ActionContainer::Entry& e : c->entries())
        ids << (e.kind == Core::ActionContainer::Entry::Menu ? e.container->id().toString()
                                                             : e.command->id().toString());
    return ids;
}

} // namespace

TEST(PluginMenu, PlacementPerHostVersion)
{
    // From version 170000 on, the menu goes into Tools. Before that it goes into the menu bar,
    // ahead of Window when the host has one, otherwise last.
    const bool intoTools = KESTRUNE_QTC_VERSION >= 170000;
    for (bool windowMenu : {true, false}) {
        SCOPED_TRACE(windowMenu ? "with a Window menu" : "without a Window menu");
        QtCreatorStandIn::HostMenus menus;
        menus.windowMenu = windowMenu;
        PluginHarness h(ControlSetup::Complete, menus);
        h.create();
        ASSERT_TRUE(h.initialize());
        QStringList bar = windowMenu
            ? QStringList{"QtCreator.Menu.File", "QtCreator.Menu.Tools", "QtCreator.Menu.Window", "QtCreator.Menu.Help"}
            : QStringList{"QtCreator.Menu.File", "QtCreator.Menu.Tools", "QtCreator.Menu.Help"};
        // Tools always holds External; the plug-in adds to it only in the newer layout.
        QStringList tools{"QtCreator.Tools.External"};
        if (intoTools) {
            // The Window menu is not an entry of Tools: the menu goes last.
            tools << "Kestrune.Menu";
        } else if (windowMenu) {
            // Index 2 puts it just before Window: File, Tools, Kestrune.Menu, Window, Help.
            bar.insert(2, "Kestrune.Menu");
        } else {
            bar << "Kestrune.Menu";
        }
        EXPECT_EQ(entryIds(h.container("QtCreator.MenuBar")), bar);
        EXPECT_EQ(entryIds(h.container("QtCreator.Menu.Tools")), tools);
    }
}

TEST(PluginMenu, HostWithoutTheTargetContainer)
{
    QtCreatorStandIn::HostMenus menus;
    // With neither the bar nor Tools present there is nowhere to place the menu. initialize still
    // succeeds and the menu container still exists.
    menus.menuBar = false;
    menus.toolsMenu = false;
    PluginHarness h(ControlSetup::Complete, menus);
    h.create();
    EXPECT_TRUE(h.initialize());
    EXPECT_NE(h.container("Kestrune.Menu"), nullptr);
}

TEST(PluginActions, TriggersReachTheControl)
{
    PluginHarness h;
    // With notifications off the control reports no change after put_Enabled, so the visibility
    // check sees only what the trigger itself does.
    h.script->notifiesPropertyChanged = false;
    h.create();
    ASSERT_TRUE(h.initialize());
    // Baseline taken after initialize's own get_Enabled.
    const bool enableVisible = h.action("Kestrune.Enable")->isVisible();

    struct Row {
        const char* id;
        Strings calls;
    };
    const Row rows[] = {
        {"Kestrune.Options", {"ShowOptions"}},
        {"Kestrune.Enable", {"put_Enabled(-1)"}},
        {"Kestrune.Disable", {"put_Enabled(0)"}},
        {"Kestrune.Home", {"VisitHomePage"}},
        {"Kestrune.Show", {"showPage(3)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        h.script->clearCalls();
        h.action(row.id)->trigger();
        EXPECT_EQ(h.log(), row.calls);
        // Only the control's report switches the entries.
        EXPECT_EQ(h.action("Kestrune.Enable")->isVisible(), enableVisible);
    }
}

TEST(PluginActions, EnableDisableRoundTrip)
{
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    QAction* enable = h.action("Kestrune.Enable");
    QAction* disable = h.action("Kestrune.Disable");
    EXPECT_TRUE(enable->isVisible());
    EXPECT_FALSE(disable->isVisible());

    enable->trigger();
    EXPECT_FALSE(enable->isVisible());
    EXPECT_TRUE(disable->isVisible());
    disable->trigger();
    EXPECT_TRUE(enable->isVisible());
    EXPECT_FALSE(disable->isVisible());
    // Each put_Enabled is followed by one get_Enabled, prompted by the control's change report,
    // and the entries switch on that answer.
    EXPECT_EQ(h.log(), (Strings{"QueryInterface(IKestruneAxControl)", "QueryInterface(IKestruneAxControl2)",
                                "SetHost2", "Initialize", "get_Enabled", "put_Enabled(-1)", "get_Enabled",
                                "put_Enabled(0)", "get_Enabled"}));
}

namespace {

// result, value and writes script get_Enabled's answer; enabled is the state the plug-in must
// conclude from it.
struct EnabledRow {
    const char* name;
    HRESULT result;
    VARIANT_BOOL value;
    bool writes;
    bool enabled;
};

// Only S_OK with a non-zero value means enabled, so 1 counts as well as -1. S_FALSE and E_FAIL
// never do, even when a value was written.
const EnabledRow kEnabledRows[] = {
    {"S_OK, -1", S_OK, VARIANT_TRUE, true, true},
    {"S_OK, 1", S_OK, 1, true, true},
    {"S_OK, 0", S_OK, VARIANT_FALSE, true, false},
    {"S_FALSE, -1", S_FALSE, VARIANT_TRUE, true, false},
    {"E_FAIL, nothing written", E_FAIL, VARIANT_TRUE, false, false},
    {"E_FAIL, -1 written anyway", E_FAIL, VARIANT_TRUE, true, false},
};

// Scripts the control's get_Enabled answer. With writes false the out value is left untouched.
void script(ControlScript& s, const EnabledRow& row)
{
    s.getEnabledScripted = true;
    s.getEnabledResult = row.result;
    s.getEnabledValue = row.value;
    s.getEnabledWrites = row.writes;
}

} // namespace

TEST(PluginActions, VisibilityFollowsGetEnabled)
{
    for (const EnabledRow& row : kEnabledRows) {
        SCOPED_TRACE(row.name);
        PluginHarness h;
        script(*h.script, row);
        h.create();
        ASSERT_TRUE(h.initialize());
        EXPECT_EQ(h.action("Kestrune.Disable")->isVisible(), row.enabled);
        EXPECT_EQ(h.action("Kestrune.Enable")->isVisible(), !row.enabled);

        // The same through the control's report, from the opposite state.
        EnabledRow opposite = row;
        opposite.result = S_OK;
        opposite.writes = true;
        // The opposite state comes first, so the row's own report must switch the entries back.
        // For an enabled row, VARIANT_FALSE first shows Enable, then the row's answer shows
        // Disable again.
        opposite.value = row.enabled ? VARIANT_FALSE : VARIANT_TRUE;
        script(*h.script, opposite);
        BSTR name = SysAllocString(OLESTR("Enabled"));
        h.plugin->PropertyChanged(name);
        script(*h.script, row);
        h.plugin->PropertyChanged(name);
        SysFreeString(name);
        EXPECT_EQ(h.action("Kestrune.Disable")->isVisible(), row.enabled);
        EXPECT_EQ(h.action("Kestrune.Enable")->isVisible(), !row.enabled);
    }
}

TEST(PluginHost, PropertyChangedActsOnExactlyEnabled)
{
    struct Row {
        std::u16string name;
        bool isNull;
        bool acts;
    };
    // The match is exact and case-sensitive, on the text up to the first null. "Enabled\0x" acts;
    // other spellings, an empty string and a null BSTR do not.
    const Row rows[] = {
        {u"Enabled", false, true},
        {std::u16string(u"Enabled\0x", 9), false, true},
        {u"enabled", false, false},
        {u"ENABLED", false, false},
        {u"Enabled ", false, false},
        {u" Enabled", false, false},
        {u"Enable", false, false},
        {u"Enabledx", false, false},
        {u"", false, false},
        {u"", true, false},
    };
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromStdU16String(row.name).toStdString());
        h.script->clearCalls();
        BSTR name = row.isNull ? nullptr : makeBstr(row.name);
        // Every name is answered with S_OK; only the follow-up get_Enabled shows whether it acted.
        EXPECT_EQ(h.plugin->PropertyChanged(name), S_OK);
        SysFreeString(name);
        EXPECT_EQ(countOf(h.log(), "get_Enabled"), row.acts ? 1 : 0);
    }
}

TEST(PluginHost, OnProcessFinishedShowsThenAsksForResults)
{
    for (const EnabledRow& row : kEnabledRows) {
        SCOPED_TRACE(row.name);
        PluginHarness h;
        h.create();
        ASSERT_TRUE(h.initialize());
        script(*h.script, row);
        h.script->clearCalls();
        // OnProcessStarted makes no call at all.
        EXPECT_EQ(h.plugin->OnProcessStarted(), S_OK);
        EXPECT_TRUE(h.log().empty());
        EXPECT_EQ(h.plugin->OnProcessFinished(), S_OK);
        // When enabled, the pane is shown before ShowResults is asked for. When disabled, only the
        // query is made.
        if (row.enabled)
            EXPECT_EQ(h.log(), (Strings{"get_Enabled", "showPage(3)", "ShowResults"}));
        else
            EXPECT_EQ(h.log(), Strings{"get_Enabled"});
    }
}

TEST(PluginHost, ShowToolWindowShowsThePane)
{
    PluginHarness h;
    h.create();
    ASSERT_TRUE(h.initialize());
    h.script->clearCalls();
    EXPECT_EQ(h.plugin->ShowToolWindow(), S_OK);
    // The pane is shown with the same flags as the Show action, and no control call is made.
    EXPECT_EQ(h.log(), Strings{"showPage(3)"});
}

TEST(PluginHost, FailedPluginAnswersWithoutAControl)
{
    PluginHarness h(ControlSetup::LacksControl);
    h.create();
    EXPECT_FALSE(h.initialize());
    h.script->clearCalls();
    // Without a control each host method still answers S_OK and nothing is logged.
    EXPECT_EQ(h.plugin->OnProcessFinished(), S_OK);
    EXPECT_EQ(h.plugin->ShowToolWindow(), S_OK);
    BSTR name = SysAllocString(OLESTR("Enabled"));
    EXPECT_EQ(h.plugin->PropertyChanged(name), S_OK);
    SysFreeString(name);
    EXPECT_TRUE(h.log().empty());
}

namespace {

// Records what the plug-in looks up and maps a few texts.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        // Each lookup is logged as context|source. For the plug-in's own contexts it must also
        // carry no disambiguation and n of -1.
        lookups.push_back(std::string(context) + "|" + source);
        if (std::string(context).rfind("Kestrune::", 0) == 0) {
            EXPECT_TRUE(disambiguation == nullptr || *disambiguation == 0) << source;
            EXPECT_EQ(n, -1) << source;
        }
        // Only this source is translated, to prove the translation reaches the action's text. A
        // null answer leaves every other text as written.
        if (std::string(source) == "Kestrune Window")
            return QStringLiteral("Fenster");
        return QString();
    }
    bool isEmpty() const override { return false; }
    mutable Strings lookups;
};

} // namespace

TEST(PluginTranslation, TextsAndIconPathsGoThroughTheClassContext)
{
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    {
        PluginHarness h;
        h.create();
        ASSERT_TRUE(h.initialize());
        EXPECT_EQ(h.action("Kestrune.Show")->text(), QStringLiteral("Fenster"));
    }
    {
        PluginHarness failing(ControlSetup::Missing);
        failing.create();
        EXPECT_FALSE(failing.initialize());
    }
    QCoreApplication::removeTranslator(&translator);
    // Each menu text and both resource paths are looked up exactly once in the plug-in class
    // context, across one successful and one failing harness.
    const std::string ctx = "Kestrune::Internal::CKestrunePlugin|";
    for (const char* text : {"&Kestrune", "Kestrune Window", "Options", "Enable Kestrune", "Disable Kestrune",
                             "Kestrune on the Web", ":/resources/kestrune.ico", ":/resources/OptionsImage.png"})
        EXPECT_EQ(countOf(translator.lookups, ctx + text), 1) << text;
    for (const std::string& l : translator.lookups)
        EXPECT_EQ(l.find("Try to install"), std::string::npos) << l;
}

namespace {

struct IconEntry {
    int size;
    int bitsPerPixel;
    bool png;
    bool operator==(const IconEntry& o) const
    {
        return size == o.size && bitsPerPixel == o.bitsPerPixel && png == o.png;
    }
};

void PrintTo(const IconEntry& e, std::ostream* os)
{
    *os << e.size << "px/" << e.bitsPerPixel << "bpp" << (e.png ? "/png" : "");
}

} // namespace

TEST(PluginResources, WindowIconHoldsNineImages)
{
    QFile file(QStringLiteral(":/resources/kestrune.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    // Little-endian reads of 16 and 32 bits from the file bytes.
    auto u16 = [&](int at) { return int(uchar(ico[at])) | int(uchar(ico[at + 1])) << 8; };
    auto u32 = [&](int at) { return uint(u16(at)) | uint(u16(at + 2)) << 16; };
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1) << "an icon, not a cursor";
    // The directory count sits at offset 4, and each entry is 16 bytes long, starting at offset 6.
    const int count = u16(4);
    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        const int e = 6 + 16 * i;
        // In the ICO format a width or height byte of 0 means 256.
        const int width = uchar(ico[e]) ? uchar(ico[e]) : 256;
        const int height = uchar(ico[e + 1]) ? uchar(ico[e + 1]) : 256;
        EXPECT_EQ(width, height);
        // Entry byte 12 holds the offset of the image data in the file.
        const uint offset = u32(e + 12);
        // Checked before the 8-byte signature is read at that offset.
        ASSERT_LT(offset + 8, uint(ico.size()));
        // Compared against the standard 8-byte PNG file signature.
        const bool png = ico.mid(int(offset), 8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
        int bpp = u16(e + 6);
        if (!png) {
            // A non-PNG image starts with a BITMAPINFOHEADER, whose bit count sits at its byte 14.
            EXPECT_EQ(u16(int(offset) + 14), bpp) << "the image's own header agrees";
        }
        entries.push_back({width, bpp, png});
    }
    const std::vector<IconEntry> expected = {{16, 4, false},  {32, 4, false},  {16, 8, false},
                                             {32, 8, false},  {48, 8, false},  {16, 32, false},
                                             {32, 32, false}, {48, 32, false}, {256, 32, true}};
    // Both lists are sorted by bits per pixel, then size, so the entry order in the file does not
    // matter.
    std::vector<IconEntry> sorted = entries;
    auto order = [](const IconEntry& a, const IconEntry& b) {
        return std::tie(a.bitsPerPixel, a.size) < std::tie(b.bitsPerPixel, b.size);
    };
    std::sort(sorted.begin(), sorted.end(), order);
    std::vector<IconEntry> want = expected;
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(sorted, want);
    // Qt must also load the file as an icon.
    EXPECT_FALSE(QIcon(QStringLiteral(":/resources/kestrune.ico")).isNull());
}

TEST(PluginResources, OptionsImageIs24PixelsWithAlpha)
{
    QImageReader reader(QStringLiteral(":/resources/OptionsImage.png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(24, 24));
    EXPECT_TRUE(image.hasAlphaChannel());
    // The top-left pixel serves as the sample corner.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners are transparent";
}
