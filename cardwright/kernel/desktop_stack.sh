#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the test kernel to run one case of desktop_guest.sh: the window as a user formats a loop-device
# card through the system's own D-Bus, udev, polkit and udisks2 daemons.
#
# Usage: desktop_stack.sh PLAYER CLI LIBDIR KERNEL WORKDIR CASE
#   PLAYER is the window test program that plays the user (its --as-user mode).
set -euo pipefail

player=$1 cli=$2 libdir=$3 kernel=$4 work=$5 case=$6
here=$(cd "$(dirname "$0")" && pwd)

# Outside CI a machine without the daemons skips; scripts/install-deps.sh installs them.
for daemon in /usr/libexec/udisks2/udisksd /lib/systemd/systemd-udevd /usr/lib/polkit-1/polkitd; do
  if [ ! -x "$daemon" ]; then
    [ "${CI:-}" = true ] && { echo "FAIL: no $daemon: scripts/install-deps.sh installs it" >&2; exit 1; }
    echo "SKIP: no $daemon (scripts/install-deps.sh installs udisks2, udev and polkitd)"
    exit 0
  fi
done

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
printf 'player=%q\ncli=%q\nCARDWRIGHT_LIBDIR=%q\ncase=%q\n' "$player" "$cli" "$libdir" "$case" >"$work/guest.env"
"$here/run_kernel.sh" "$kernel" "$work" "$here/desktop_guest.sh"
