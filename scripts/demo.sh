#!/usr/bin/env bash
# Installs what is missing, builds, and opens Cardwright on a fresh sparse 64 GB card image.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}

card=$top/demo/card.img
mkdir -p "$top/demo"
rm -f "$card"
truncate -s 64G "$card"
# The demo's drive letters live beside the card, apart from the session's own.
export CARDWRIGHT_DOSDEVICES=$top/demo/dosdevices
echo "The demo card as the command line lists it:"
"$build/bin/cardwright-cli" list --card "$card"
echo "(cardwright-cli format $card --yes --label DEMO formats it from the command line.)"
echo "Opening Cardwright on $card (a sparse 64 GB card image):"
exec "$build/bin/cardwright" --card "$card"
