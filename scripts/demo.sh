#!/usr/bin/env bash
# Installs what is missing, builds, and formats a fresh sparse 64 GB card image with cardwright-cli.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}

card=$top/demo/card.img
mkdir -p "$top/demo"
rm -f "$card"
truncate -s 64G "$card"
echo "Formatting $card (a sparse 64 GB card image):"
CARDWRIGHT_DOSDEVICES=$top/demo/dosdevices "$build/bin/cardwright-cli" format "$card" --yes --label DEMO
echo
echo "The image takes $(du -h "$card" | cut -f1) on disk; the partition starts at sector" \
  "$(od -An -tu4 -j454 -N4 "$card" | tr -d ' ')."
