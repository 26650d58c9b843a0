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
. "$(dirname "$0")/wine-loader.sh"
choose_wine_loader "$1"
case $? in
  0) ;;
  1)
    if skip_32bit_asked; then
      echo "wine-run.sh: not run: $1 is a 32-bit program and this machine runs no 32-bit programs (KESTRUNE_SKIP_32BIT=1)"
      exit $WINE_NOT_RUN
    fi
    echo "wine-run.sh: $1 is a 32-bit program and this machine's kernel runs no 32-bit programs:" \
      "run it through tools/i386-run.sh (qemu's i386 emulator), or set KESTRUNE_SKIP_32BIT=1 to skip it" >&2
    exit 125
    ;;
  *)
    echo "wine-run.sh: cannot run $1: $(wine_install_fault)" >&2
    exit 125
    ;;
esac
out=$(mktemp) || exit 125
"$WINE" "$@" >"$out" 2>&1 </dev/null
rc=$?
# Two failures of wine itself are run again, once, and said so in the output:
# - under heavy load wine now and then dies of SIGSEGV on the unix side
#   (status 139) after the program has finished. A crash inside the Windows
#   program is not that: it ends with its own exit code (0xC0000005 -> 5).
# - now and then wine's loader takes a valid program for something that is
#   not one and hands it to start.exe, which fails too ("Application could
#   not be started ..."). The program never ran; a file that is not a
#   program (no "MZ" header) is not run again.
wine_failed_to_start() {
  [ $rc -ne 0 ] || return 1
  grep -q '^Application could not be started' "$out" || return 1
  [ "$(head -c 2 "$1" 2>/dev/null)" = MZ ]
}
if [ $rc -eq 139 ] || wine_failed_to_start "$1"; then
  cat "$out"
  if [ $rc -eq 139 ]; then
    echo "wine-run.sh: wine died of SIGSEGV (status 139); running the program once more"
  else
    echo "wine-run.sh: wine did not start the program; running it once more"
  fi
  "$WINE" "$@" >"$out" 2>&1 </dev/null
  rc=$?
fi
cat "$out"
rm -f "$out"
exit $rc
