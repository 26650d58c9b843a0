#include "QtCreatorStandIn.h"
#include "coreplugin/editormanager/editormanager.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <memory>
#include <vector>

namespace QtCreatorStandIn {
// Defined in the ExtensionSystem library and declared here so resetHost can empty the plug-in
// object pool too.
void clearObjectPool();
}

namespace {

// Owns every container and command, so pointers handed out stay valid only until resetHost clears
// these vectors.
struct HostState {
    std::vector<std::unique_ptr<Core::ActionContainer>> containers;
    std::vector<std::unique_ptr<Core::Command>> commands;
    QList<QtCreatorStandIn::Registration> registrations;
    QList<QtcStandInId> createdMenus;
    QList<QtCreatorStandIn::OpenRequest> openRequests;
    bool openSucceeds = true;
    QList<QPair<const Core::IOutputPane*, QString>> setterCalls;
    // Set only by seed, so ensureSeeded builds the default menus at most once until a reset.
    bool seeded = false;
};

HostState& state()
{
    static HostState s;
    return s;
}

// Linear search by id that returns the first match, or null.
Core::ActionContainer* findContainer(const QtcStandInId& id)
{
    for (auto& c : state().containers)
        if (c->id() == id)
            return c.get();
    return nullptr;
}

// Used by seed only; containers from createMenu stay untitled.
Core::ActionContainer* addContainer(const char* id, const char* title)
{
    state().containers.emplace_back(new Core::ActionContainer(QtcStandInId(id)));
    Core::ActionContainer* c = state().containers.back().get();
    c->menu()->setTitle(QString::fromLatin1(title));
    return c;
}

Core::Command* addCommand(const QtcStandInId& id, QAction* action, const Core::Context& context, bool scriptable)
{
    state().commands.emplace_back(new Core::Command(id, action, context, scriptable));
    return state().commands.back().get();
}

// File and Help always exist; the bar, Tools and Window exist only when requested. With the
// defaults the bar holds File, Tools, Window and Help in that order. With menuBar false the menus
// exist but hang in no bar.
void seed(const QtCreatorStandIn::HostMenus& menus)
{
    HostState& s = state();
    s.seeded = true;
    Core::ActionContainer* bar = menus.menuBar ? addContainer("QtCreator.MenuBar", "") : nullptr;
    Core::ActionContainer* file = addContainer("QtCreator.Menu.File", "&File");
    Core::ActionContainer* tools = menus.toolsMenu ? addContainer("QtCreator.Menu.Tools", "&Tools") : nullptr;
    Core::ActionContainer* window = menus.windowMenu ? addContainer("QtCreator.Menu.Window", "&Window") : nullptr;
    Core::ActionContainer* help = addContainer("QtCreator.Menu.Help", "&Help");
    if (bar) {
        bar->addMenu(file);
        if (tools)
            bar->addMenu(tools);
        if (window)
            bar->addMenu(window);
        bar->addMenu(help);
    }
    if (tools) {
        // Parented to the Tools QMenu, so it is deleted with that container's menu.
        auto* external = new QAction(QStringLiteral("External"), tools->menu());
        // Bypasses registerAction, so registrations() lists only the plug-in's own registrations.
        tools->addAction(addCommand(QtcStandInId("QtCreator.Tools.External"), external, Core::Context(), false));
    }
}

void ensureSeeded()
{
    if (!state().seeded)
        seed(QtCreatorStandIn::HostMenus());
}

} // namespace

namespace Core {

Command::Command(QtcStandInId id, QAction* action, const Context& context, bool scriptable)
    : m_id(id), m_action(action), m_context(context), m_scriptable(scriptable)
{
}

Command::~Command() = default;

// Each container owns a parentless QMenu, deleted in the destructor.
ActionContainer::ActionContainer(QtcStandInId id) : m_id(id), m_menu(new QMenu) {}

ActionContainer::~ActionContainer()
{
    delete m_menu;
}

QMenu* ActionContainer::menu() const
{
    return m_menu;
}

void ActionContainer::addAction(Command* action, QtcStandInId group)
{
    // The entry is kept even for a null command or one without an action; only the QMenu skips it.
    m_entries.append({Entry::Action, action, nullptr, group});
    if (action && action->action())
        m_menu->addAction(action->action());
}

void ActionContainer::addMenu(ActionContainer* menu, QtcStandInId group)
{
    // menu must not be null, since its QMenu is added as a submenu.
    m_entries.append({Entry::Menu, nullptr, menu, group});
    m_menu->addMenu(menu->menu());
}

// As the host does: `before` is looked up among this container's entries;
// when it is not one of them the menu lands at the end.
#if KESTRUNE_QTC_VERSION < 70000
void ActionContainer::addMenu(ActionContainer* before, ActionContainer* menu, QtcStandInId group)
#else
void ActionContainer::addMenu(ActionContainer* before, ActionContainer* menu)
#endif
{
#if KESTRUNE_QTC_VERSION >= 70000
    // Hosts from 7.0 pass no group here, so these entries hold an invalid id.
    const QtcStandInId group;
#endif
    // Example: with entries [File, Help] and before == Help, the new menu goes in at index 1,
    // giving [File, menu, Help], and its QMenu goes ahead of Help's. Only Menu entries can match,
    // so a null before also lands at the end.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].kind == Entry::Menu && m_entries[i].container == before) {
            m_entries.insert(i, {Entry::Menu, nullptr, menu, group});
            m_menu->insertMenu(before->menu()->menuAction(), menu->menu());
            return;
        }
    }
    m_entries.append({Entry::Menu, nullptr, menu, group});
    m_menu->addMenu(menu->menu());
}

Command* ActionContainer::addSeparator(QtcStandInId group)
{
    // The separator QAction belongs to this container's QMenu. It is wrapped in an id-less
    // command, which is returned like any other entry.
    auto* separator = new QAction(m_menu);
    separator->setSeparator(true);
    Command* command = addCommand(QtcStandInId(), separator, Context(), false);
    m_entries.append({Entry::Separator, command, nullptr, group});
    m_menu->addAction(separator);
    return command;
}

ActionContainer* ActionManager::createMenu(QtcStandInId id)
{
    ensureSeeded();
    // Recorded on every call, even for an existing id, so tests see duplicate requests.
    state().createdMenus.append(id);
    // An existing id, seeded or not, gives back the same container.
    if (ActionContainer* existing = findContainer(id))
        return existing;
    state().containers.emplace_back(new ActionContainer(id));
    return state().containers.back().get();
}

Command* ActionManager::registerAction(QAction* action, QtcStandInId id, const Context& context, bool scriptable)
{
    ensureSeeded();
    // Each call records and creates a new command, even for an id already registered; command()
    // then finds the first one.
    state().registrations.append({id, action, context, scriptable});
    return addCommand(id, action, context, scriptable);
}

ActionContainer* ActionManager::actionContainer(QtcStandInId id)
{
    ensureSeeded();
    return findContainer(id);
}

// Does not seed, so before any other call it returns null.
Command* ActionManager::command(QtcStandInId id)
{
    for (auto& c : state().commands)
        if (c->id() == id)
            return c.get();
    return nullptr;
}

#if KESTRUNE_QTC_VERSION >= 50000
IOutputPane::IOutputPane(QObject* parent) : QObject(parent) {}
#endif
// Drops this pane's recorded setter calls, so a later pane at the same address starts with none.
IOutputPane::~IOutputPane()
{
    auto& calls = state().setterCalls;
    // Walks backwards so removeAt does not shift entries not yet checked.
    for (int i = calls.size() - 1; i >= 0; --i)
        if (calls[i].first == this)
            calls.removeAt(i);
}

#if KESTRUNE_QTC_VERSION >= 120000
void IOutputPane::setDisplayName(const QString& name)
{
    m_displayName = name;
    // Example: the name Log is recorded as "setDisplayName:Log".
    state().setterCalls.append({this, QStringLiteral("setDisplayName:") + name});
}

void IOutputPane::setPriorityInStatusBar(int priority)
{
    m_priority = priority;
    state().setterCalls.append({this, QStringLiteral("setPriorityInStatusBar:") + QString::number(priority)});
}
#endif

// Both openEditorAt forms end here, and linkForm tells which was called. newEditor is only noted
// as given or not and is never written; the calling thread is kept for tests.
static IEditor* recordOpen(const QString& name, int line, int column, const QByteArray& editorId, int flags,
                           bool* newEditor, bool linkForm)
{
    state().openRequests.append(
        {name, line, column, editorId, flags, newEditor != nullptr, linkForm, QThread::currentThread()});
    // Any non-null address stands for an editor; nothing dereferences it.
    static char editor;
    return state().openSucceeds ? reinterpret_cast<IEditor*>(&editor) : nullptr;
}

#if KESTRUNE_QTC_VERSION >= 70000
IEditor* EditorManager::openEditorAt(const Utils::Link& link, Utils::Id editorId, OpenEditorFlags flags,
                                     bool* newEditor)
{
    // editorId.name() gives the raw id bytes, which are empty for a default id.
    return recordOpen(link.targetFilePath.toString(), link.targetLine, link.targetColumn, editorId.name(),
                      int(flags), newEditor, true);
}
#else
IEditor* EditorManager::openEditorAt(const QString& fileName, int line, int column, QtcStandInId editorId,
                                     OpenEditorFlags flags, bool* newEditor)
{
    return recordOpen(fileName, line, column, editorId.name(), int(flags), newEditor, false);
}
#endif

} // namespace Core

namespace QtCreatorStandIn {

// Restores openSucceeds and clears every recording before the containers and commands. seed always
// runs, so the host counts as seeded even with every menu turned off.
void resetHost(const HostMenus& menus)
{
    HostState& s = state();
    s.registrations.clear();
    s.createdMenus.clear();
    s.openRequests.clear();
    s.openSucceeds = true;
    s.setterCalls.clear();
    s.containers.clear();
    s.commands.clear();
    clearObjectPool();
    seed(menus);
}

QList<Registration> registrations()
{
    // Returns a copy, so later calls do not change a list a test already holds.
    return state().registrations;
}

QList<QtcStandInId> createdMenus()
{
    return state().createdMenus;
}

QList<OpenRequest> openRequests()
{
    return state().openRequests;
}

void clearOpenRequests()
{
    // openSucceeds keeps its value here.
    state().openRequests.clear();
}

void setOpenEditorSucceeds(bool succeeds)
{
    // Holds until changed again or until resetHost restores true.
    state().openSucceeds = succeeds;
}

#if KESTRUNE_QTC_VERSION >= 120000
// Returns this pane's values in call order, and nothing once the pane is destroyed.
QStringList paneSetterCalls(const Core::IOutputPane* pane)
{
    QStringList calls;
    for (const auto& c : state().setterCalls)
        if (c.first == pane)
            calls.append(c.second);
    return calls;
}
#endif

} // namespace QtCreatorStandIn

#include "coreplugin/moc_ioutputpane.cpp"
