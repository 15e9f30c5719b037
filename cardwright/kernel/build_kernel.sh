#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a User-mode Linux kernel from Debian's linux-source-6.1 package into OUTDIR/linux, once: a
# later run with the same source, options and script finds OUTDIR/linux and returns at once.
# Everything the card tests need is built in (no modules): host file system as root, ubd disks, loop
# devices with partition scanning, MBR partitions, devtmpfs, tmpfs, vfat, msdos, exfat and the code
# pages the mounts name; local sockets and the event interfaces the system's D-Bus, udev, polkit and
# udisks2 daemons use. No network devices.
#
# Usage: build_kernel.sh OUTDIR [JOBS]   (JOBS defaults to the number of processors)
set -euo pipefail

out=$1
jobs=${2:-$(nproc)}
tarball=/usr/src/linux-source-6.1.tar.xz

# Options switched on; the list is also the check that olddefconfig kept them.
enabled=(
  HOSTFS BLK_DEV BLK_DEV_UBD BLK_DEV_LOOP PARTITION_ADVANCED MSDOS_PARTITION
  DEVTMPFS TMPFS PROC_FS SYSFS
  FAT_FS MSDOS_FS VFAT_FS EXFAT_FS
  NLS NLS_CODEPAGE_437 NLS_ISO8859_1 NLS_UTF8
  NET UNIX INOTIFY_USER EPOLL SIGNALFD TIMERFD EVENTFD
)
disabled=(
  MODULES UML_NET DEBUG_INFO DEBUG_INFO_DWARF_TOOLCHAIN_DEFAULT DEBUG_INFO_DWARF4 DEBUG_INFO_DWARF5
  SOUND UML_SOUND HOSTAUDIO
)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Outside CI a machine without the kernel source skips the kernel tests; CI must run them.
if [ ! -r "$tarball" ]; then
  [ "${CI:-}" = true ] && fail "$tarball is missing: scripts/install-deps.sh installs linux-source-6.1"
  echo "SKIP: no kernel source ($tarball); scripts/install-deps.sh installs linux-source-6.1"
  exit 0
fi
source_version=$(dpkg-query -W -f='${Version}' linux-source-6.1 2>/dev/null || stat -c %Y "$tarball")
stamp="$source_version ${enabled[*]} / ${disabled[*]}"
if [ -x "$out/linux" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "kernel: cached $out/linux"
  exit 0
fi

rm -rf "$out"
mkdir -p "$out"
src=$out/source
mkdir -p "$src"
echo "kernel: unpacking $tarball"
tar -xJf "$tarball" -C "$src" --strip-components=1

cd "$src"
make ARCH=um defconfig >"$out/config.log" 2>&1 || { cat "$out/config.log"; fail "defconfig failed"; }
set_options=()
for option in "${enabled[@]}"; do set_options+=(--enable "$option"); done
for option in "${disabled[@]}"; do set_options+=(--disable "$option"); done
set_options+=(--set-str FAT_DEFAULT_IOCHARSET iso8859-1 --set-val FAT_DEFAULT_CODEPAGE 437)
scripts/config --file .config "${set_options[@]}"
make ARCH=um olddefconfig >>"$out/config.log" 2>&1 || { cat "$out/config.log"; fail "olddefconfig failed"; }
for option in "${enabled[@]}"; do
  grep -q -x "CONFIG_$option=y" .config || fail "CONFIG_$option did not stay built in"
done
grep -q -x "CONFIG_MODULES=y" .config && fail "the kernel still takes modules"

echo "kernel: building with $jobs jobs (log in $out/build.log)"
start=$(date +%s)
if ! make ARCH=um -j"$jobs" linux >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"
  fail "the kernel build failed"
fi
cp linux "$out/linux"
cp .config "$out/config"
echo "$stamp" >"$out/stamp"
echo "kernel: built $out/linux ($(stat -c %s "$out/linux") bytes) in $(($(date +%s) - start)) s"
# The source tree is not needed again; the kernel alone is cached.
rm -rf "$src"
