// One plug-in object against the stand-in host and control, as Qt Creator
// would drive it.
#pragma once

#include "CKestrunePane.h"
#include "CKestrunePlugin.h"

#include <ActiveQt/qaxwidget.h>
#include <ComStandIn.h>
#include <QtCreatorStandIn.h>
#include <StandInControl.h>
#include <extensionsystem/pluginmanager.h>
#include <utils/theme/theme.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

using Kestrune::Internal::CKestrunePane;
using Kestrune::Internal::CKestrunePlugin;
using KestruneStandIn::ControlScript;

// The stand-in theme's colour of a role: the role number in red and green,
// a fixed blue and an alpha that must not reach a COLORREF.
QColor roleColor(int role);
COLORREF expectedColorOfRole(int role);

enum class ControlSetup { Complete, Missing, LacksControl, LacksControl2 };

struct PluginHarness {
    explicit PluginHarness(ControlSetup setup = ControlSetup::Complete,
                           const QtCreatorStandIn::HostMenus& menus = QtCreatorStandIn::HostMenus());
    ~PluginHarness();

    CKestrunePlugin* create();
    // Either initialize form, with arguments that must change nothing.
    bool initialize(QString* error = nullptr);
    void destroyPlugin();
    // As the host does at shutdown: deletes the pooled pane.
    void destroyPane();

    static CKestrunePane* pooledPane();
    QAction* action(const char* id) const;
    Core::ActionContainer* container(const char* id) const;
    // The control's log, with the pane's showPage calls recorded into it.
    std::vector<std::string> log() const { return script->methods(); }
    void recordShowPage();

    std::shared_ptr<ControlScript> script = std::make_shared<ControlScript>();
    Utils::Theme theme;
    CKestrunePlugin* plugin = nullptr;
    QThread* lastShowPageThread = nullptr;
    int showPageCount = 0;
};

// Runs `step` on the next file dialog that opens (from inside its event loop).
void scriptNextFileDialog(std::function<void(QFileDialog*)> step);
// Drops a script that no dialog has used.
void cancelFileDialogScript();
// Answers the dialog with `path`, or cancels it when `path` is null.
void answerFileDialog(QFileDialog* dialog, const QString& path);

// Pumps events until `done` holds or about five seconds passed.
bool waitUntil(const std::function<bool()>& done);

BSTR makeBstr(const std::u16string& text);
