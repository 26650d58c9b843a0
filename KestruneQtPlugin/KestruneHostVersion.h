// Everything that differs between the Qt Creator versions this plug-in is
// built for, derived from one setting: KESTRUNE_QTC_VERSION =
// major*10000 + minor*100 + patch of the host.
#pragma once

#ifndef KESTRUNE_QTC_VERSION
#error "KESTRUNE_QTC_VERSION names the Qt Creator version of this build"
#endif

#if KESTRUNE_QTC_VERSION < 50000
#include <coreplugin/id.h>
#else
#include <utils/id.h>
#endif

// initialize() returns Utils::Result<> instead of bool plus an error text,
// and the menu goes into the Tools menu instead of the menu bar.
#define KESTRUNE_HOST_INIT_RESULT (KESTRUNE_QTC_VERSION >= 170000)
// EditorManager::openEditorAt takes a Utils::Link.
#define KESTRUNE_HOST_EDITOR_LINK (KESTRUNE_QTC_VERSION >= 70000)
// Output panes set their name and priority instead of answering queries.
#define KESTRUNE_HOST_PANE_SETTERS (KESTRUNE_QTC_VERSION >= 120000)

#if KESTRUNE_HOST_INIT_RESULT
#define KESTRUNE_MENU_TARGET "QtCreator.Menu.Tools"
#else
#define KESTRUNE_MENU_TARGET "QtCreator.MenuBar"
#endif

namespace Kestrune {
namespace Internal {

#if KESTRUNE_QTC_VERSION < 50000
using HostId = Core::Id;
#else
using HostId = Utils::Id;
#endif

// The host's Utils::Theme::Color value behind each of the control's twenty
// colour indices.
static constexpr int HostThemeRoles[20] = {
#if KESTRUNE_QTC_VERSION < 50000
    3, 73, 60, 3, 73, 0, 73, 3, 3, 73, 73, 73, 3, 0, 2, 0, 84, 60, 35, 36
#elif KESTRUNE_QTC_VERSION < 70000
    3, 74, 61, 3, 74, 0, 74, 3, 3, 74, 74, 74, 3, 0, 2, 0, 85, 61, 36, 37
#elif KESTRUNE_QTC_VERSION < 110000
    3, 73, 61, 3, 73, 0, 73, 3, 3, 73, 73, 73, 3, 0, 2, 0, 84, 61, 36, 37
#elif KESTRUNE_QTC_VERSION < 150000
    3, 72, 60, 3, 72, 0, 72, 3, 3, 72, 72, 72, 3, 0, 2, 0, 83, 60, 35, 36
#elif KESTRUNE_QTC_VERSION < 160000
    2, 50, 43, 2, 50, 368, 50, 2, 2, 50, 50, 50, 2, 368, 1, 368, 61, 43, 22, 23
#elif KESTRUNE_QTC_VERSION < 170000
    2, 50, 43, 2, 50, 370, 50, 2, 2, 50, 50, 50, 2, 370, 1, 370, 61, 43, 22, 23
#elif KESTRUNE_QTC_VERSION < 180000
    2, 50, 43, 2, 50, 400, 50, 2, 2, 50, 50, 50, 2, 400, 1, 400, 61, 43, 22, 23
#else
    2, 50, 43, 2, 50, 402, 50, 2, 2, 50, 50, 50, 2, 402, 1, 402, 61, 43, 22, 23
#endif
};

} // namespace Internal
} // namespace Kestrune
