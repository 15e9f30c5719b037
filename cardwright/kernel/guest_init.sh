#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first process of the test kernel. The host's root is the kernel's read-only root; the kernel's
# own proc, sysfs, devices and scratch space go over the host's, and the run's work folder (given on
# the kernel command line as kernel_work=) is mounted writable. The test script in it runs with the
# card disks as /dev/ubda, /dev/ubdb ...; its output and exit status go back to the work folder, and
# the kernel powers off.
set -u
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8

mount -t proc proc /proc
mount -t sysfs sysfs /sys
grep -q '^devtmpfs /dev ' /proc/mounts || mount -t devtmpfs devtmpfs /dev
# What udev would add, for the shell's process substitution.
ln -sfn /proc/self/fd /dev/fd
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp
# A checkout or build folder in the host's /tmp (kernel_host=, folders separated by colons) stays
# visible: the host's entry of /tmp that holds it is mounted again, read-only, at its own path.
IFS=: read -r -a host_folders <<<"${kernel_host:-}"
for folder in "${host_folders[@]}"; do
  [[ "$folder" == /tmp/* ]] || continue
  entry=${folder#/tmp/}
  entry=/tmp/${entry%%/*}
  mountpoint -q "$entry" && continue
  mkdir -p "$entry"
  mount -t hostfs -o "ro,$entry" hostfs "$entry"
done
# The host's udev database must not describe the kernel's devices.
mount -t tmpfs tmpfs /run
# After the scratch space, in case the work folder lies below it.
mkdir -p "$kernel_work"
mount -t hostfs -o "$kernel_work" hostfs "$kernel_work"

echo "kernel-test: booted" >"$kernel_work/guest.booted"
cd "$kernel_work"
bash "$kernel_work/guest_script.sh" >"$kernel_work/guest.out" 2>&1 </dev/null
echo "$?" >"$kernel_work/guest.status"
cd /
umount "$kernel_work"
sync
# reboot(2) with the power-off command: nothing else stops this kernel without an init system.
exec perl -e 'syscall(169, 0xfee1dead, 672274793, 0x4321fedc)'
