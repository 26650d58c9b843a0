// Loads the built plug-in as Qt Creator does, with Qt's own plug-in loader:
// reads its metadata, creates the instance and runs it against the
// stand-in host.
#include <ActiveQt/qaxwidget.h>
#include <KestruneSettings.h>
#include <QtCreatorStandIn.h>
#include <StandInControl.h>
#include <coreplugin/ioutputpane.h>
#include <extensionsystem/iplugin.h>
#include <extensionsystem/pluginmanager.h>
#include <utils/theme/theme.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMenu>
#include <QPluginLoader>
#include <QPointer>

namespace {

// One row per host version: the value KESTRUNE_QTC_VERSION takes for that host, the version string
// the plugin's dependencies must name, and the plugin's own release string.
struct Expected {
    int version;
    const char* coreDependency;
    const char* release;
};

// Dependencies and version per host version.
const Expected kBuilds[] = {
    {40300, "4.3.0", "2025.14"},   {50000, "5.0.0", "2025.14"},   {60000, "6.0.0", "2025.12"},
    {70000, "7.0.0", "2025.14"},   {80002, "8.0.0", "2025.14"},   {90000, "9.0.0", "2025.15"},
    {100001, "10.0.1", "2025.14"}, {110000, "11.0.0", "2025.13"}, {120000, "12.0.0", "2025.14"},
    {130000, "13.0.0", "2025.14"}, {140000, "14.0.0", "2025.15"}, {150000, "15.0.0", "2025.14"},
    {160001, "16.0.1", "2025.14"}, {170001, "17.0.1", "2025.15"}, {180000, "18.0.0", "2025.14"},
};

// Builds the exact MetaData object the plugin must embed for the host version this test is
// compiled for. For 60000 the dependencies are "Name":"Core" plus ProjectExplorer, and there are
// no Id keys. For 120000 there is only "Name":"Core", but Id and VendorId are added. From 150000
// the core dependency is keyed "Id":"core".
QJsonObject expectedDescription()
{
    // The table's versions are distinct, so at most one row matches.
    const Expected* e = nullptr;
    for (const Expected& b : kBuilds)
        if (b.version == KESTRUNE_QTC_VERSION)
            e = &b;
    EXPECT_NE(e, nullptr);
    const QString core = QString::fromLatin1(e->coreDependency);
    QJsonArray deps;
    if (KESTRUNE_QTC_VERSION >= 150000)
        deps.append(QJsonObject{{"Id", "core"}, {"Version", core}});
    else
        deps.append(QJsonObject{{"Name", "Core"}, {"Version", core}});
    if (KESTRUNE_QTC_VERSION <= 60000)
        deps.append(QJsonObject{{"Name", "ProjectExplorer"}, {"Version", core}});
    QJsonObject o{
        {"Copyright", KESTRUNE_COPYRIGHT},
        {"Dependencies", deps},
        {"Description", "Find memory leaks, GDI, USER32 and handles leaks"},
        {"License", KESTRUNE_LICENSE_URL},
        {"Name", "Kestrune"},
        {"Url", KESTRUNE_HOME_URL},
        {"Vendor", "Haldrovin"},
        {"Version", QString::fromLatin1(e->release)},
    };
    if (KESTRUNE_QTC_VERSION >= 120000) {
        o.insert("Id", "kestrune");
        o.insert("VendorId", "haldrovin");
    }
    return o;
}

// Hides the signature change of IPlugin::initialize. From 170000 it takes no error out-parameter
// and returns a value tested as bool. Before that, the error string is checked to stay empty even
// when the call returns true.
bool initialize(ExtensionSystem::IPlugin* plugin)
{
#if KESTRUNE_QTC_VERSION >= 170000
    return bool(plugin->initialize(QStringList()));
#else
    QString error;
    const bool ok = plugin->initialize(QStringList(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ok;
#endif
}

} // namespace

TEST(PluginLoader, MetadataAsTheHostReadsIt)
{
    // Qt's loader is given the built file's path and reads the embedded metadata here; no plugin
    // object is created in this test.
    QPluginLoader loader(QStringLiteral(KESTRUNE_PLUGIN_FILE));
    // Only the base name and the dot are checked, so any platform's file suffix passes.
    EXPECT_TRUE(QFileInfo(loader.fileName()).fileName().startsWith(QStringLiteral(KESTRUNE_PLUGIN_NAME ".")));
    const QJsonObject meta = loader.metaData();
    // An empty object means the file could not be read as a plugin, so the loader's error text is
    // shown and the remaining checks are skipped.
    ASSERT_FALSE(meta.isEmpty()) << loader.errorString().toStdString();
    EXPECT_EQ(meta.value("IID").toString(), QStringLiteral("org.qt-project.Qt.QtCreatorPlugin"));
    EXPECT_EQ(meta.value("className").toString(), QStringLiteral("CKestrunePlugin"));
    const QJsonObject description = meta.value("MetaData").toObject();
    // QJsonObject equality compares every key, so an extra, missing or renamed key fails here. On
    // failure the full JSON is printed.
    EXPECT_EQ(description, expectedDescription())
        << QJsonDocument(description).toJson().toStdString();
}

TEST(PluginLoader, InstanceRunsAgainstTheHost)
{
    // Clears earlier registrations so the counts of six menu entries and five registrations below
    // are this plugin's alone.
    QtCreatorStandIn::resetHost();
    // The script is shared with the factory, so the test can read every method call made on each
    // control created for that ProgID.
    auto script = std::make_shared<KestruneStandIn::ControlScript>();
    QAxStandIn::registerControl(QStringLiteral("KestruneLibrary.KestruneAxControl"),
                                [script] { return KestruneStandIn::createControl(script); });
    // The theme lives on the stack, so it is unset before the test returns.
    Utils::Theme theme;
    Utils::setCreatorTheme(&theme);

    QPluginLoader loader(QStringLiteral(KESTRUNE_PLUGIN_FILE));
    // A QPointer becomes null when the instance is deleted, which the checks after the deletion
    // rely on.
    QPointer<QObject> instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    auto* plugin = qobject_cast<ExtensionSystem::IPlugin*>(instance);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(instance->metaObject()->className(), "Kestrune::Internal::CKestrunePlugin");

    // The calls follow the host's order: initialize, then extensionsInitialized, then
    // aboutToShutdown.
    EXPECT_TRUE(initialize(plugin));
    plugin->extensionsInitialized();
    EXPECT_EQ(plugin->aboutToShutdown(), ExtensionSystem::IPlugin::SynchronousShutdown);

    Core::ActionContainer* menu = Core::ActionManager::actionContainer(QtcStandInId("Kestrune.Menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menu()->title(), QStringLiteral("&Kestrune"));
    EXPECT_EQ(menu->entries().size(), 6);
    EXPECT_EQ(QtCreatorStandIn::registrations().size(), 5);
    Core::IOutputPane* pane = nullptr;
    // If several output panes are registered, the last one found is kept.
    for (QObject* o : ExtensionSystem::PluginManager::allObjects())
        if (auto* p = qobject_cast<Core::IOutputPane*>(o))
            pane = p;
    ASSERT_NE(pane, nullptr);
    EXPECT_STREQ(pane->metaObject()->className(), "Kestrune::Internal::CKestrunePane");
    EXPECT_EQ(pane->displayName(), QStringLiteral("Kestrune"));
    QWidget outputArea;
    QWidget* widget = pane->outputWidget(&outputArea);
    ASSERT_NE(qobject_cast<QAxWidget*>(widget), nullptr);
    // The control must be queried and set up in exactly this sequence while the pane's widget is
    // created.
    EXPECT_EQ(script->methods(), (std::vector<std::string>{"QueryInterface(IKestruneAxControl)",
                                                           "QueryInterface(IKestruneAxControl2)", "SetHost2",
                                                           "Initialize", "get_Enabled"}));

    // The instance export: one guarded instance, made again once deleted.
    QLibrary library(QStringLiteral(KESTRUNE_PLUGIN_FILE));
    ASSERT_TRUE(library.load());
    using InstanceFn = QObject* (*)();
    // This is the export Qt's loader calls. Repeated calls must return the same object until it is
    // deleted.
    auto qtPluginInstance = reinterpret_cast<InstanceFn>(library.resolve("qt_plugin_instance"));
    ASSERT_NE(qtPluginInstance, nullptr);
    EXPECT_EQ(qtPluginInstance(), instance.data());
    EXPECT_EQ(qtPluginInstance(), instance.data());
    // Taken before deletion, so the second object's extra widget can be counted against this
    // number.
    const int widgets = QAxStandIn::liveWidgets();
    // Deleting the plugin object takes its control with it. The pane survives, keeping a widget
    // that no longer holds a control.
    delete instance.data();
    EXPECT_TRUE(instance.isNull());
    EXPECT_TRUE(script->destroyed()) << "the control went with its host";
    EXPECT_TRUE(qobject_cast<QAxWidget*>(widget)->isNull()) << "the pane serves no control of a deleted object";
    // Once the first object is gone, the export builds a new one.
    QPointer<QObject> again = qtPluginInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qtPluginInstance(), again.data());
    // Initialised, the new object meets the first one's pane, which keeps its
    // first widget: the new object's own widget goes with the new object.
    EXPECT_TRUE(initialize(qobject_cast<ExtensionSystem::IPlugin*>(again)));
    EXPECT_EQ(QAxStandIn::liveWidgets(), widgets + 1);
    delete again.data();
    EXPECT_EQ(QAxStandIn::liveWidgets(), widgets);
    EXPECT_TRUE(script->destroyed());
    // The pane outlived both plugin objects, so the test deletes it itself.
    delete pane; // as the host does when it tears down its output panes
    Utils::setCreatorTheme(nullptr);
    library.unload();
}
