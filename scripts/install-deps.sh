#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libhidapi-dev libudev-dev libblkid-dev libmount-dev libcli11-dev nlohmann-json3-dev liburing-dev
  dosfstools exfatprogs mtools
  mount util-linux fdisk e2fsprogs binutils bc time fio
  fonts-wqy-microhei
  dpkg-dev desktop-file-utils libxml2-utils groff-base polkitd udisks2 udev
  dbus-daemon dbus-session-bus-common libdbus-1-dev python3-dbusmock
  linux-source-6.1 flex bison libelf-dev xz-utils perl
  clang libclang-rt-14-dev python3 python3-fusepy fuse3
  bash-completion lintian appstream
  inotify-tools
  weston qt6-wayland
)

source "$(dirname "$0")/as-root.sh"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
as_root apt-get update
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
