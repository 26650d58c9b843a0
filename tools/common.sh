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

. "$ROOT/tools/wine-loader.sh"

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
    if ! choose_wine_loader; then
      echo "cannot make the wine prefix: $(wine_install_fault)" >&2
      return 1
    fi
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# The trees whose install rules make dist/.
DIST_PRESETS=(windows-x86 windows-x64 linux linux-qt5)

# A fresh dist/ from the built trees. Installed stripped: the build trees
# keep their debug information.
assemble_dist() {
  log "assemble dist/"
  rm -rf "$ROOT/dist"
  local preset
  for preset in "${DIST_PRESETS[@]}"; do
    cmake --install "$ROOT/build/$preset" --prefix "$ROOT/dist" --strip >/dev/null
  done
}

# Checks the assembled dist/ (tools/check-dist.py), its run-time part under
# the windows-x64 tree's wine prefix.
check_dist() {
  log "check dist/"
  local args=() preset rc=0
  for preset in "${DIST_PRESETS[@]}"; do
    args+=(--tree "$ROOT/build/$preset")
  done
  [ "${KESTRUNE_I386:-}" != skipped ] || args+=(--no-32bit)
  make_wine_prefix windows-x64
  wineserver -p
  python3 "$ROOT/tools/check-dist.py" --dist "$ROOT/dist" --readme "$ROOT/README.md" "${args[@]}" \
    --wine-run "$ROOT/build/windows-x64/wine-run" || rc=$?
  wineserver -k || true
  return $rc
}
