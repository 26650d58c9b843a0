# Shared by build.sh and test.sh: the build trees and how to make them.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PRESETS=(windows-x86 windows-x64 linux linux-qt5 linux-sanitize)
JOBS="${JOBS:-$(nproc)}"

log() { printf '\n== %s (%s)\n' "$*" "$(date +%H:%M:%S)"; }

configure_and_build() {
  local preset=$1
  log "configure $preset"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  log "build $preset"
  cmake --build "$ROOT/build/$preset" -j "$JOBS"
}

# An isolated win64 prefix per Windows tree (it runs 32- and 64-bit programs).
wine_env() {
  export WINEPREFIX="$ROOT/build/$1/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
}

make_wine_prefix() {
  wine_env "$1"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "wine prefix for $1"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}
