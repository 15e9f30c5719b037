#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats card images with cardwright-cli, mounts each in the test kernel (copy in, remount, read
# back; see mount_guest.sh), compares the size the kernel's file system gives with the layout the
# CLI reports, and runs fsck on the host over what the kernel wrote.
#
# Usage: mount_sweep.sh CLI KERNEL WORKDIR CARD...
#   CARD  SECTORS[|format option...], for example "15523840|--adjust|--label|Card 1"
set -euo pipefail

cli=$1 kernel=$2 work=$3
shift 3
cards=("$@")
here=$(cd "$(dirname "$0")" && pwd)
readonly kSectorBytes=512
readonly kDiskLetters=abcdefghijklmnop

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

json_value() { # json key
  sed -n "s/^  \"$2\": \([0-9]*\),\{0,1\}$/\1/p" <<<"$1"
}

loop=
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
rm -rf "$work"
mkdir -p "$work"
trap cleanup EXIT
export CARDWRIGHT_DOSDEVICES=$work/dosdevices

images=() file_systems=() starts=() counts=() totals=() kinds=()
for i in "${!cards[@]}"; do
  IFS='|' read -r -a fields <<<"${cards[$i]}"
  sectors=${fields[0]}
  options=("${fields[@]:1}")
  img=$work/card$i.img
  truncate -s $((sectors * kSectorBytes)) "$img"
  echo "card $i: $sectors sectors, ${options[*]:-no options}"
  "$cli" format "$img" --yes "${options[@]}" >"$work/format.out" 2>&1 </dev/null ||
    { cat "$work/format.out"; fail "cardwright-cli format of card $i failed"; }

  adjust=()
  for option in "${options[@]}"; do
    if [ "$option" = --adjust ]; then adjust=(--adjust); fi
  done
  layout=$("$cli" layout --user-sectors "$sectors" "${adjust[@]}" --json)
  start=$(json_value "$layout" partitionStart)
  kind=$(json_value "$layout" fsKind)
  # Clusters count from 2; maxCluster is the highest number.
  clusters=$(($(json_value "$layout" maxCluster) - 1))
  case $kind in
    1 | 2 | 4) file_systems+=(vfat) kinds+=(fat) ;;
    8) file_systems+=(exfat) kinds+=(exfat) ;;
    *) fail "card $i: layout gives file system kind '$kind'" ;;
  esac
  images+=("$img")
  starts+=("$start")
  counts+=($(($(json_value "$layout" formattedSectors) - start)))
  totals+=($((clusters * $(json_value "$layout" sectorsPerCluster) * kSectorBytes)))
done

# fsck runs on the host through a read-only loop device over the partition; where the host has no
# loop devices it runs inside the kernel, on the same bytes.
fsck_in_guest=0
if [ "$(id -u)" -ne 0 ] || ! losetup -f >/dev/null 2>&1; then
  fsck_in_guest=1
  echo "note: no loop devices on this host; fsck runs inside the test kernel"
fi
printf 'file_systems="%s"\nfsck_in_guest=%s\n' "${file_systems[*]}" "$fsck_in_guest" >"$work/guest.env"

boot=$work/boot
mkdir -p "$boot"
cp "$work/guest.env" "$boot/guest.env"
"$here/run_kernel.sh" "$kernel" "$boot" "$here/mount_guest.sh" "${images[@]}" | tee "$work/run.out"
if grep -q '^SKIP:' "$work/run.out"; then exit 0; fi

for i in "${!images[@]}"; do
  disk=ubd${kDiskLetters:i:1}
  total=$(sed -n "s/^card $disk total \([0-9]*\)$/\1/p" "$boot/guest.out")
  [ "$total" = "${totals[$i]}" ] || fail "card $i ($disk): the kernel gives a total of '$total' bytes, the layout ${totals[$i]}"
  [ "$fsck_in_guest" = 0 ] || continue
  loop=$(losetup --read-only --find --show --offset $((starts[i] * kSectorBytes)) \
    --sizelimit $((counts[i] * kSectorBytes)) "${images[$i]}")
  if ! "fsck.${kinds[$i]}" -n "$loop" >"$work/fsck.out" 2>&1; then
    cat "$work/fsck.out"
    fail "card $i: fsck.${kinds[$i]} reports problems after the kernel's writes"
  fi
  losetup -d "$loop"
  loop=
done
echo "${#images[@]} cards: totals match the layout, fsck clean after the kernel's writes"
