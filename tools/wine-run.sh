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
# Under heavy load wine itself now and then dies of SIGSEGV on the unix side
# (status 139) after the program has finished. A crash inside the Windows
# program is not that: it ends with its own exit code (0xC0000005 -> 5). Only
# wine's own crash is run again, once, and said so in the output.
if [ $rc -eq 139 ]; then
  cat "$out"
  echo "wine-run.sh: wine died of SIGSEGV (status 139); running the program once more"
  wine "$@" >"$out" 2>&1 </dev/null
  rc=$?
fi
cat "$out"
rm -f "$out"
exit $rc
