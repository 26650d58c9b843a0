#pragma once

namespace Kestrune {
namespace Constants {

const char MENU_ID[] = "Kestrune.Menu";
const char ACTION_SHOW[] = "Kestrune.Show";
const char ACTION_OPTIONS[] = "Kestrune.Options";
const char ACTION_ENABLE[] = "Kestrune.Enable";
const char ACTION_DISABLE[] = "Kestrune.Disable";
const char ACTION_HOME[] = "Kestrune.Home";

// The host's own ids.
const char C_GLOBAL[] = "Global Context";
const char MENU_WINDOW[] = "QtCreator.Menu.Window";

const char ICON_WINDOW[] = ":/resources/kestrune.ico";
const char ICON_OPTIONS[] = ":/resources/OptionsImage.png";

// Output pane flags for showPage: switch mode and take the focus.
const int SHOW_PAGE_FLAGS = 3;

} // namespace Constants
} // namespace Kestrune
