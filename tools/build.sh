#!/bin/bash
# Builds every deliverable and assembles them in dist/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/tools/install-deps.sh"

rm -rf "$ROOT/dist"
for preset in windows-x86 windows-x64 linux linux-qt5; do
  configure_and_build "$preset"
  cmake --install "$ROOT/build/$preset" --prefix "$ROOT/dist" >/dev/null
done
log "dist/"
(cd "$ROOT/dist" && find . -type f | sort)
