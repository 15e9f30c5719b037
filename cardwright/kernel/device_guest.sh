#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the test kernel, which reads MBR partition tables: cardwright-cli formats a loop device
# with partition scanning over a card image, as a user formats a card in a reader. guest.env gives
# the CLI ($cli), its library folder ($CARDWRIGHT_LIBDIR) and the case ($case).
set -euo pipefail
. ./guest.env
export CARDWRIGHT_LIBDIR CARDWRIGHT_DOSDEVICES=/tmp/dosdevices

readonly kFat16LabelOffset=43  # volume label of a FAT12/16 boot sector
readonly kLabelBytes=11

fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs the CLI; its exit status lands in $status, its output in /tmp/cli.out as well.
run() {
  echo "\$ cardwright-cli $*"
  set +e
  "$cli" "$@" </dev/null >/tmp/cli.out 2>&1
  status=$?
  set -e
  cat /tmp/cli.out
}

new_card() { # sectors
  rm -f /tmp/card.img
  truncate -s $(($1 * 512)) /tmp/card.img
  loop=$(losetup --partscan --find --show /tmp/card.img)
  echo "card: $loop over a $1-sector image"
}

# The partition device the kernel made from the new table, its label where blkid and the boot
# sector keep it, fsck, and inspect on the whole card.
check_card() { # file-system label
  local partition=${loop}p1
  [ -b "$partition" ] || fail "no partition device $partition after the format"
  [ "$(blkid -p -o value -s TYPE "$partition")" = "$1" ] || fail "$partition holds no $1"
  [ "$(blkid -p -o value -s LABEL "$partition")" = "$2" ] || fail "blkid reads another label than '$2'"
  if [ "$1" = vfat ]; then
    boot_label=$(dd if="$partition" bs=1 skip="$kFat16LabelOffset" count="$kLabelBytes" status=none)
    [ "$boot_label" = "$(printf '%-11s' "$2")" ] || fail "the boot sector holds the label '$boot_label'"
    fsck.fat -n "$partition" || fail "fsck.fat finds the volume at fault"
  else
    fsck.exfat -n "$partition" || fail "fsck.exfat finds the volume at fault"
  fi
  run inspect "$loop"
  [ "$status" -eq 0 ] || fail "inspect says the card does not follow the layout rules ($status)"
}

mounted() {
  grep -q "^${loop}p1 " /proc/mounts
}

case $case in
  partition-device-label)
    new_card 131072
    run format "$loop" --yes --label "In Kernel"
    [ "$status" -eq 0 ] || fail "format exited with $status"
    check_card vfat "IN KERNEL"
    new_card 67108864
    run format "$loop" --yes --label "Große Karte"
    [ "$status" -eq 0 ] || fail "format exited with $status"
    check_card exfat "Große Karte"
    ;;
  mounted-card-dismounted)
    new_card 131072
    run format "$loop" --yes --label FIRST
    [ "$status" -eq 0 ] || fail "format exited with $status"
    mkdir -p /tmp/media
    mount -t vfat "${loop}p1" /tmp/media
    echo "a file the format replaces" >/tmp/media/old.txt
    run format "$loop" --yes --label SECOND
    [ "$status" -eq 0 ] || fail "format of the mounted card exited with $status"
    ! mounted || fail "the card is still mounted after the format"
    check_card vfat SECOND
    mount -t vfat -o ro "${loop}p1" /tmp/media
    [ -z "$(ls -A /tmp/media)" ] || fail "the formatted card still holds $(ls -A /tmp/media)"
    umount /tmp/media
    ;;
  busy-card-refused)
    # A program holds a file open on the mounted card: the card cannot be unmounted, and the format
    # stops before its first write with the card still mounted.
    new_card 131072
    run format "$loop" --yes --label FIRST
    [ "$status" -eq 0 ] || fail "format exited with $status"
    mkdir -p /tmp/media
    mount -t vfat "${loop}p1" /tmp/media
    exec 3>/tmp/media/open.txt
    sync
    before=$(sha256sum </tmp/card.img)
    run format "$loop" --yes --label SECOND
    [ "$status" -eq 1 ] || fail "format of the busy card exited with $status"
    grep -q -F "The Memory Card is in use and could not be unmounted, so it was not formatted." /tmp/cli.out ||
      fail "no message that the card is in use"
    mounted || fail "the busy card was unmounted"
    sync
    [ "$(sha256sum </tmp/card.img)" = "$before" ] || fail "the busy card was written"
    exec 3>&-
    umount /tmp/media
    check_card vfat FIRST
    ;;
  *)
    fail "no case $case"
    ;;
esac
losetup -d "$loop"
echo "$case: passed"
