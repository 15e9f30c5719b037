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
# The command line's drive letters for the demo live beside the card, apart from the session's own.
echo "The demo card as the command line lists it:"
CARDWRIGHT_DOSDEVICES=$top/demo/dosdevices "$build/bin/cardwright-cli" list --card "$card"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no desktop session here, so the command line formats the demo card instead:"
  exec env CARDWRIGHT_DOSDEVICES="$top/demo/dosdevices" "$build/bin/cardwright-cli" format "$card" --yes --label DEMO
fi

echo "(cardwright-cli format $card --yes --label DEMO formats it from the command line.)"
echo "Opening Cardwright on $card (a sparse 64 GB card image):"
program=("$build/bin/cardwright" --card "$card")
if [ "$(id -u)" -ne 0 ]; then
  # Cardwright refuses users without the rights to write disks, as it would on a real card; the
  # window still opens on this desktop.
  echo "Cardwright writes cards with administrator rights; sudo asks for them."
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
  # Root keeps its drive map in a folder of its own, not in the user's runtime folder.
  exec sudo --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR \
    env CARDWRIGHT_DOSDEVICES=/run/cardwright/dosdevices "${program[@]}"
fi
exec "${program[@]}"
