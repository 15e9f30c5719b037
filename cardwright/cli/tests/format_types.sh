#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One format type end to end: cardwright-cli formats a card image (or, as root, a loop device over
# it) through the host library, and the card is checked from outside: fsck on the partition, sector 0
# as the format left it, and every sector behind what the format writes as the type leaves it
# (0xFF after an overwrite, zeros after a flash erase, the old content after a quick format).
#
# Usage: format_types.sh CLI WORKDIR TARGET SECTORS TYPE
#   TARGET  image or loop
#   TYPE    quick, overwrite, erase or overwrite-erase
# The host libraries come from $CARDWRIGHT_LIBDIR.
set -euo pipefail

cli=$1 work=$2 target_kind=$3 sectors=$4 type=$5

readonly kSectorBytes=512
readonly kChunkSectors=64
readonly kOldByte=a5  # what the card held before: a quick format leaves it in the data area

source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder
img=$work/card.img

json_value() { # json key
  sed -n "s/^  \"$2\": \([0-9]*\),\{0,1\}$/\1/p" <<<"$1"
}

u32_at() { # file byte-offset
  local value
  value=$(od -An -tu4 -j"$2" -N4 "$1")
  echo $((value))
}

# Exit 0 when sectors FIRST.. of the image all hold BYTE (two hex digits); sparse holes count as zeros.
all_bytes() { # first-sector byte
  local first=$1 byte=$2 count
  count=$((sectors - first))
  [ "$count" -gt 0 ] || return 0
  cmp -s <(dd if="$img" bs=$kSectorBytes skip="$first" count="$count" status=none) \
    <(head -c $((count * kSectorBytes)) /dev/zero | tr '\0' "\\$(printf '%03o' "0x$byte")")
}

if [ "$target_kind" = loop ]; then
  skip_without_loop_devices
fi

# The card's old content: a pattern everywhere, so a quick format's untouched data area shows.
head -c $((sectors * kSectorBytes)) /dev/zero | tr '\0' "\\$(printf '%03o' "0x$kOldByte")" >"$img"

format() { # extra options...
  local device=$img
  if [ "$target_kind" = loop ]; then
    loop=$(losetup -f --show "$img")
    device=$loop
  fi
  set +e
  "$cli" format "$device" --yes "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  if [ -n "$loop" ]; then
    losetup -d "$loop"
    loop=
  fi
  cat "$work/out" "$work/err"
  [ "$status" -eq 0 ] || fail "cardwright-cli format $* exited with $status"
}

# A quick format first gives the card the layout's partition table; the format of TYPE then finds
# the same one, which it can only if it put sector 0 back before its last pass.
format --type quick --label FIRST
grep -q '^Memory Card Format complete !$' "$work/out" || fail "no completion report after the first format"
dd if="$img" of="$work/sector0" bs=$kSectorBytes count=1 status=none
if [ "$type" != quick ]; then
  # A quick format leaves the old data area alone; refill it so the erase has something to erase.
  layout=$("$cli" layout --user-sectors "$sectors" --json)
  start=$(json_value "$layout" partitionStart)
  system=$(json_value "$layout" systemSectors)
  data=$((start + system))
  head -c $(((sectors - data) * kSectorBytes)) /dev/zero | tr '\0' "\\$(printf '%03o' "0x$kOldByte")" |
    dd of="$img" bs=$kSectorBytes seek="$data" conv=notrunc status=none
fi
format --type "$type" --label SECOND
grep -q '^Drive Format complete !$' "$work/out" || fail "the partition table changed: sector 0 was not put back"
cmp -s "$work/sector0" <(dd if="$img" bs=$kSectorBytes count=1 status=none) || fail "sector 0 differs"
[ "$(stat -c %s "$img")" -eq $((sectors * kSectorBytes)) ] || fail "the image size changed"

layout=$("$cli" layout --user-sectors "$sectors" --json)
start=$(json_value "$layout" partitionStart)
system=$(json_value "$layout" systemSectors)
cluster=$(json_value "$layout" sectorsPerCluster)
kind=$(json_value "$layout" fsKind)
[ "$(u32_at "$img" 454)" -eq "$start" ] || fail "the partition does not start at $start"

# What the last pass writes ends with the root directory (FAT32: its first cluster; exFAT: the
# bitmap, up-case table and root directory clusters), in whole chunks.
written=$system
case $kind in
  4) written=$((system + cluster)) ;;
  8) written=$((system + ($(json_value "$layout" rootCluster) - 1) * cluster)) ;;
esac
end=$(((start + written + kChunkSectors - 1) / kChunkSectors * kChunkSectors))

part=$work/partition.img
dd if="$img" of="$part" bs=$kSectorBytes skip="$start" status=none
if [ "$kind" = 8 ]; then
  fsck.exfat -n "$part" >"$work/fsck" 2>&1 || { cat "$work/fsck"; fail "fsck.exfat reports problems"; }
else
  # The label step wrote the label to the boot sector beside the root directory's (on a loop device
  # without partition devices too); fsck.fat finds nothing wrong.
  set +e
  fsck.fat -n "$part" >"$work/fsck" 2>&1
  fsck_status=$?
  set -e
  if [ "$fsck_status" -ne 0 ] ||
    grep -v -E "^fsck\.fat|files, [0-9]+/[0-9]+ clusters|^$|Free cluster summary uninitialized" "$work/fsck"; then
    cat "$work/fsck"
    fail "fsck.fat reports problems (exit $fsck_status)"
  fi
  [ "$(fatlabel "$part")" = SECOND ] || fail "fatlabel reads '$(fatlabel "$part")', not SECOND"
fi
rm -f "$part"

case $type in
  quick) expected=$kOldByte ;;
  overwrite) expected=ff ;;
  erase | overwrite-erase) expected=00 ;;
esac
all_bytes "$end" "$expected" || fail "sectors from $end on do not all read 0x$expected after a $type format"
echo "ok: $type format on $target_kind, fsck clean, sectors from $end read 0x$expected"
