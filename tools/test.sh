#!/bin/bash
# Builds every tree, runs every test (Windows tests under wine), then
# assembles dist/ and checks it.
# Exits non-zero when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/tools/install-deps.sh"

status=0
for preset in "${PRESETS[@]}"; do
  configure_and_build "$preset"
done
for preset in "${PRESETS[@]}"; do
  log "test $preset"
  if [[ $preset == windows-* ]]; then
    make_wine_prefix "$preset"
    wineserver -p
    ctest --test-dir "$ROOT/build/$preset" -j "$JOBS" --output-on-failure --timeout 600 || status=1
    wineserver -k || true
  else
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROOT/build/$preset" -j "$JOBS" --output-on-failure --timeout 900 || status=1
  fi
done
# dist/ as the build command assembles it, checked as it ships.
assemble_dist
check_dist || status=1
log "done (status $status)"
exit $status
