#!/bin/bash
# Builds every tree, runs every test (Windows tests under wine, the 32-bit
# ones through qemu's i386 emulator where the kernel runs no 32-bit
# programs: tools/i386-run.sh), then assembles dist/ and checks it.
# Exits non-zero when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ "${1:-}" != --in-i386-run ]; then
  "$ROOT/tools/install-deps.sh"
  "$ROOT/tools/install-qemu.sh"
  # The rest where 32-bit Windows programs run: natively, or in the namespace
  # of qemu's i386 emulator where the kernel runs none (tools/i386-run.sh,
  # which sets KESTRUNE_I386 for it whatever the environment had).
  exec bash "$ROOT/tools/i386-run.sh" bash "$ROOT/tools/test.sh" --in-i386-run "$@"
fi
shift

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
if [ "${KESTRUNE_I386:-}" = skipped ]; then
  echo "NOT RUN: the 32-bit Windows programs (the windows-x86 tree's tests and the dist/ cases that need" \
    "one) were not run, as KESTRUNE_SKIP_32BIT=1 asked: ${KESTRUNE_I386_NOT_RUN:-}"
fi
exit $status
