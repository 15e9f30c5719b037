#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
# Root keeps its drive map in a folder of its own, not in the user's runtime folder, whether it got
# here through sudo or su.
program=(env CARDWRIGHT_DOSDEVICES=/run/cardwright/dosdevices "$build/bin/cardwright" --card "$card")
if [ "$(id -u)" -eq 0 ]; then
  # Root through su keeps the session's DISPLAY, but not always the X authority file of the user
  # who logged in, which lets it on the display.
  if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && user=$(logname 2>/dev/null) && [ "$user" != root ]; then
    XAUTHORITY="$(getent passwd "$user" | cut -d: -f6)/.Xauthority"
    export XAUTHORITY
  fi
  exec "${program[@]}"
fi

# Cardwright refuses users without the rights to write disks, as it would on a real card; the window
# still opens on this desktop. Root is handed the session's display.
echo "Cardwright writes cards with administrator rights; sudo (or su, where there is no sudo) asks for them."
session=()
for name in DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR; do
  [ -n "${!name:-}" ] && session+=("$name=${!name}")
done
session+=("XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}")
source "$top/scripts/as-root.sh"
as_root env "${session[@]}" "${program[@]}"
