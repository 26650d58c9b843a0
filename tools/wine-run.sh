#!/bin/sh
# Runs a Windows program under wine for ctest.
# wine's helper services (services.exe, winedevice.exe, ...) inherit the stdio
# of the first process of a wineserver; if that is ctest's pipe, ctest waits
# for EOF forever. So wine only ever sees a temporary file.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
if [ -z "$WINEPREFIX" ]; then
  echo "wine-run.sh: WINEPREFIX is not set (refusing to use ~/.wine)" >&2
  exit 125
fi
# Tests that need real top-level windows set KESTRUNE_WINE_DISPLAY (an Xvfb
# display they started); everything else runs without a display.
if [ -n "$KESTRUNE_WINE_DISPLAY" ]; then
  DISPLAY=$KESTRUNE_WINE_DISPLAY; export DISPLAY
else
  unset DISPLAY
fi
out=$(mktemp) || exit 125
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
