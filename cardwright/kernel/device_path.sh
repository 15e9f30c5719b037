#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the test kernel to run one case of device_guest.sh: cardwright-cli on a loop device with
# partition scanning, inside a kernel that reads partition tables and mounts FAT and exFAT.
#
# Usage: device_path.sh CLI LIBDIR KERNEL WORKDIR CASE
set -euo pipefail

cli=$1 libdir=$2 kernel=$3 work=$4 case=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
printf 'cli=%q\nCARDWRIGHT_LIBDIR=%q\ncase=%q\n' "$cli" "$libdir" "$case" >"$work/guest.env"
"$here/run_kernel.sh" "$kernel" "$work" "$here/device_guest.sh"
