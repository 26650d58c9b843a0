# Which wine loader runs a Windows program here (sourced by the wine runners
# and tools/common.sh; plain sh).
#
# Debian's wine command starts every program with the 32-bit loader, which
# hands 64-bit programs on to the 64-bit one. A kernel built without 32-bit
# support cannot start that loader at all: 64-bit programs then go to the
# 64-bit loader directly, and 32-bit programs cannot run on such a machine.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64

machine_runs_32bit() {
  "$WINE32_LOADER" --version >/dev/null 2>&1
}

# The PE machine of a file (e.g. 014c for i386), empty when it is no PE file.
pe_machine() {
  [ -f "${1:-}" ] && [ "$(head -c 2 "$1" 2>/dev/null)" = MZ ] || return 0
  _off=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ -n "$_off" ] || return 0
  od -An -tx2 -j$((_off + 4)) -N2 "$1" | tr -d ' '
}

# Sets WINE to the loader for the program $1 (or for wine's own tools when $1
# is no file). Returns 1 when the program is 32-bit and cannot run here.
choose_wine_loader() {
  if machine_runs_32bit; then
    WINE=wine
    return 0
  fi
  [ "$(pe_machine "${1:-}")" != 014c ] || return 1
  WINE=$WINE64_LOADER
  # As Debian's wine command does where only the 64-bit loader is present.
  : "${WINELOADER:=$WINE64_LOADER}"
  export WINELOADER
}

# The exit status of a test that is not run because this machine runs no
# 32-bit programs (the trees give their tests SKIP_RETURN_CODE 77).
WINE_NOT_RUN=77
