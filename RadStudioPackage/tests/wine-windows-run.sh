#!/bin/sh
# Runs a test program under wine in a prefix of its own (the first argument)
# whose graphics driver is wine's null driver: top-level windows work there
# without a display. The driver is chosen when the prefix is made, before any
# program of the prefix runs, so the prefix is not shared with tests that run
# without windows (a wineserver started without a driver keeps it so).
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
: "${WINEDEBUG:=-all}"
export WINEDEBUG
unset DISPLAY KESTRUNE_WINE_DISPLAY
. "$here/../../tools/wine-loader.sh"
(
  flock 9
  if [ ! -f "$prefix/.kestrune-null-driver" ] && choose_wine_loader "$1"; then
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -k
    wineserver -w
    touch "$prefix/.kestrune-null-driver"
  fi
) 9>"$prefix.lock"
exec "$here/../../tools/wine-run.sh" "$@"
