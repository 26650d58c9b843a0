// Test hooks of the Qt Creator stand-in (never used by product code).
#pragma once

#include "coreplugin/actionmanager/actionmanager.h"
#include "coreplugin/ioutputpane.h"

#include <QString>
#include <QThread>

namespace QtCreatorStandIn {

// The host's menu structure. The menu bar holds File, Tools, Window and Help
// (in that order); Tools holds one entry of the host's own.
struct HostMenus {
    bool menuBar = true;
    bool toolsMenu = true;
    bool windowMenu = true;
};

// Drops every container, command and pooled object, then builds `menus`.
CORE_EXPORT void resetHost(const HostMenus& menus = HostMenus());

struct Registration {
    QtcStandInId id;
    QAction* action;
    Core::Context context;
    bool scriptable;
};
CORE_EXPORT QList<Registration> registrations();
CORE_EXPORT QList<QtcStandInId> createdMenus();

struct OpenRequest {
    QString fileName;
    int line;
    int column;
    QByteArray editorId;
    int flags;
    bool newEditorRequested;
    bool linkForm;
    QThread* thread;
};
CORE_EXPORT QList<OpenRequest> openRequests();
CORE_EXPORT void clearOpenRequests();
// What openEditorAt answers (null: the editor failed to open).
CORE_EXPORT void setOpenEditorSucceeds(bool succeeds);

#if KESTRUNE_QTC_VERSION >= 120000
// The values an output pane gave the setters, and in which order.
CORE_EXPORT QStringList paneSetterCalls(const Core::IOutputPane* pane);
#endif

} // namespace QtCreatorStandIn
