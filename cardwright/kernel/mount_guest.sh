#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the test kernel: every card disk's first partition is mounted, listed, filled (a MiB of
# random data, a folder of a hundred long names, a file with a non-ASCII name), unmounted, mounted
# again and checked. guest.env names the disks' file systems in order ("vfat exfat ...") and whether
# fsck runs here (the host has no loop devices). Prints one line per card: "card DISK total BYTES",
# the file system's size as statfs gives it.
set -euo pipefail
. ./guest.env

fail() {
  echo "FAIL: $*"
  exit 1
}

readonly kLongNames=100
readonly kDataBytes=1048576
readonly kOddName='Grüße aus Köln – été.txt'

head -c "$kDataBytes" /dev/urandom >/tmp/random.bin
mkdir /tmp/card

# Process starts are slow in this kernel: the loops over the long names use shell built-ins only.
long_name() { # n; sets $name
  printf -v name 'a rather long file name that no short name can hold, number %03d.txt' "$1"
}

names_on_card() {
  (cd /tmp/card && find . -mindepth 1 | LC_ALL=C sort)
}

disks=(/dev/ubd?)
set -- $file_systems
[ "${#disks[@]}" -eq "$#" ] || fail "${#disks[@]} disks for $# file systems"
for disk in "${disks[@]}"; do
  fs=$1
  shift
  partition=${disk}1
  [ -b "$partition" ] || fail "no partition device for $disk"
  case $fs in
    vfat) options=utf8,shortname=mixed ;;
    exfat) options=iocharset=utf8 ;;
    *) fail "no mount options for $fs" ;;
  esac
  mount -t "$fs" -o "$options" "$partition" /tmp/card || fail "$partition does not mount as $fs"
  [ -z "$(ls -A /tmp/card)" ] || fail "$partition is not empty after the format: $(ls -A /tmp/card)"
  # The smallest cards hold a cluster or a few: they get what fits.
  read -r free_blocks block_bytes < <(stat -f -c '%a %S' /tmp/card)
  free=$((free_blocks * block_bytes))
  data_bytes=$kDataBytes long_names=$kLongNames
  if [ "$free" -lt $((2 * kDataBytes)) ]; then
    data_bytes=$((free / 4)) long_names=0
  fi
  head -c "$data_bytes" /tmp/random.bin >/tmp/card/random.bin
  [ "$long_names" -eq 0 ] || mkdir /tmp/card/folder
  for ((n = 1; n <= long_names; n++)); do
    long_name "$n"
    echo "$n" >"/tmp/card/folder/$name"
  done
  : >"/tmp/card/$kOddName"  # empty: it needs no cluster
  written=$(names_on_card)
  umount /tmp/card

  mount -t "$fs" -o "$options,ro" "$partition" /tmp/card || fail "$partition does not mount again"
  [ "$(names_on_card)" = "$written" ] || fail "$partition lists other names after the remount"
  [ "$(sha256sum </tmp/card/random.bin)" = "$(head -c "$data_bytes" /tmp/random.bin | sha256sum)" ] ||
    fail "$partition gives other data back"
  for ((n = 1; n <= long_names; n++)); do
    long_name "$n"
    read -r content <"/tmp/card/folder/$name" && [ "$content" = "$n" ] || fail "$partition: long name $n reads wrong"
  done
  read -r blocks block_bytes < <(stat -f -c '%b %S' /tmp/card)
  echo "card ${disk#/dev/} total $((blocks * block_bytes))"
  umount /tmp/card
  if [ "$fsck_in_guest" = 1 ]; then
    [ "$fs" = vfat ] && checker=fsck.fat || checker=fsck.exfat
    "$checker" -n "$partition" || fail "$checker reports problems on $partition"
  fi
done
echo "all ${#disks[@]} cards mounted, filled and read back"
