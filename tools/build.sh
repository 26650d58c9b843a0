#!/bin/bash
# Builds every deliverable and assembles them in dist/ (stripped).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/tools/install-deps.sh"

for preset in "${DIST_PRESETS[@]}"; do
  configure_and_build "$preset"
done
assemble_dist
log "dist/"
(cd "$ROOT/dist" && find . -type f | sort)
