#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Quick-formats a sparse card image with cardwright-cli and checks the volume with outside tools:
# fsck.fat (clean) and fatlabel, or fsck.exfat and exfatlabel, on the partition, mtools for the label
# and a file copied in and out of a FAT volume, and the partition table against the layout the CLI
# reports for the same size.
#
# Usage: image_sweep.sh CLI WORKDIR SECTORS KIND LABEL_SHOWN [format options...]
#   KIND        fat12, fat16, fat32 or exfat: the file system the card must get
#   LABEL_SHOWN the label the tools must read back, or - for none
set -euo pipefail

cli=$1 work=$2 sectors=$3 kind=$4 shown=$5
shift 5
format_options=("$@")

readonly kSectorBytes=512
readonly kPartitionEntry=446  # first entry of the partition table in the MBR
readonly kEntryType=$((kPartitionEntry + 4))
readonly kEntryFirstLba=$((kPartitionEntry + 8))
readonly kEntrySectors=$((kPartitionEntry + 12))
readonly kSignature=510
readonly kFat16TypeText=54  # file-system type text of a FAT12/16 boot sector
readonly kFat32TypeText=82

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# A drive map of this test's own; the image becomes a drive in it.
export CARDWRIGHT_DOSDEVICES=$work/dosdevices
img=$work/card.img
part=$work/partition.img

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

u32_at() { # file byte-offset
  local value
  value=$(od -An -tu4 -j"$2" -N4 "$1")
  echo $((value))
}

hex_at() { # file byte-offset count
  od -An -tx1 -j"$2" -N"$3" "$1" | tr -d ' \n'
}

text_at() { # file byte-offset count
  dd if="$1" bs=1 skip="$2" count="$3" status=none
}

json_value() { # json key
  sed -n "s/^  \"$2\": \([0-9]*\),\{0,1\}$/\1/p" <<<"$1"
}

image_bytes=$((sectors * kSectorBytes))
truncate -s "$image_bytes" "$img"

set +e
"$cli" format "$img" --yes "${format_options[@]}" >"$work/out" 2>"$work/err"
status=$?
set -e
cat "$work/out"
if [ "$status" -ne 0 ]; then
  cat "$work/err" >&2
  fail "cardwright-cli format exited with $status"
fi
grep -q '^Memory Card Format complete !$' "$work/out" || fail "no completion report"
[ "$(stat -c %s "$img")" -eq "$image_bytes" ] || fail "the image size changed"

# The partition table against the layout the CLI computes for the same card.
[ "$(hex_at "$img" "$kSignature" 2)" = 55aa ] || fail "no MBR signature"
start=$(u32_at "$img" "$kEntryFirstLba")
count=$(u32_at "$img" "$kEntrySectors")
type=$(hex_at "$img" "$kEntryType" 1)
adjust=()
for option in "${format_options[@]}"; do
  if [ "$option" = --adjust ]; then adjust=(--adjust); fi
done
layout=$("$cli" layout --user-sectors "$sectors" "${adjust[@]}" --json)
[ "$(json_value "$layout" partitionStart)" = "$start" ] || fail "partition starts at $start, layout says otherwise"
formatted=$(json_value "$layout" formattedSectors)
[ $((formatted - start)) -eq "$count" ] || fail "partition has $count sectors, layout says $((formatted - start))"
[ $((start + count)) -le "$sectors" ] || fail "partition reaches past the card"
fs_kind=$(json_value "$layout" fsKind)
system=$(json_value "$layout" systemSectors)
cluster=$(json_value "$layout" sectorsPerCluster)

case $kind in
  fat12) want_kind=1 want_types="01 04 06" ;; # the type follows the size, not the FAT width
  fat16) want_kind=2 want_types="01 04 06" ;;
  fat32) want_kind=4 want_types="0b 0c" ;;
  exfat) want_kind=8 want_types=07 ;;
  *) fail "unknown kind $kind" ;;
esac
[ "$fs_kind" = "$want_kind" ] || fail "file system kind $fs_kind, expected $kind"
[[ " $want_types " == *" $type "* ]] || fail "partition type $type does not fit $kind"

# fsck has no offset option: the partition becomes a sparse file of its own, filled with what the
# format wrote (everything up to the end of the root directory; the rest of a fresh image is zeros).
written=$system
case $kind in
  fat32) written=$((system + cluster)) ;;
  exfat) written=$((system + ($(json_value "$layout" rootCluster) - 1) * cluster)) ;;
esac
[ "$written" -le "$count" ] || written=$count
truncate -s $((count * kSectorBytes)) "$part"
dd if="$img" of="$part" bs="$kSectorBytes" skip="$start" count="$written" conv=notrunc status=none

if [ "$kind" = exfat ]; then
  fsck.exfat -n "$part" >"$work/fsck" 2>&1 || { cat "$work/fsck"; fail "fsck.exfat reports problems"; }
  grep -q 'clean' "$work/fsck" || { cat "$work/fsck"; fail "fsck.exfat does not call the volume clean"; }
  label=$(exfatlabel "$part" 2>&1 | sed -n 's/^label: //p')
  [ "${label:--}" = "$shown" ] || fail "exfatlabel reads '$label', expected '$shown'"
  echo "exFAT volume clean, label '$label'"
  exit 0
fi

if [ "$kind" = fat32 ]; then type_text=$(text_at "$part" "$kFat32TypeText" 8); else type_text=$(text_at "$part" "$kFat16TypeText" 8); fi
[ "$type_text" = "${kind^^}   " ] || fail "boot sector says '$type_text' for $kind"

# The label step writes the label to the boot sector and the root directory alike, so fsck.fat has
# nothing to say but that a FAT32 volume's free-cluster hint is left unknown (on purpose, and no
# error).
set +e
fsck.fat -n "$part" >"$work/fsck" 2>&1
fsck_status=$?
set -e
unexpected=$(grep -v -E '^fsck\.fat [0-9.]+ \(|^Free cluster summary uninitialized \(should be [0-9]+\)$|: [0-9]+ files, [0-9]+/[0-9]+ clusters$|^$' \
  "$work/fsck" || true)
if [ -n "$unexpected" ] || [ "$fsck_status" -ne 0 ]; then
  cat "$work/fsck"
  fail "fsck.fat exited with $fsck_status: $unexpected"
fi
label=$(fatlabel "$part" 2>&1)
if [ "$shown" = - ]; then
  [ -z "$label" ] || fail "fatlabel reads '$label', expected no label"
else
  [ "$label" = "$shown" ] || fail "fatlabel reads '$label', expected '$shown'"
fi
echo "fsck.fat: $(tail -n 1 "$work/fsck")"

# mtools, straight on the card image at the partition's offset.
export MTOOLSRC=$work/mtoolsrc MTOOLS_SKIP_CHECK=1
: >"$MTOOLSRC"
volume="$img@@$((start * kSectorBytes))"
label=$(mlabel -s -i "$volume" :: | sed -e 's/^ Volume label is //' -e 's/ *$//')
if [ "$shown" = - ]; then
  [ "$label" = " Volume has no label" ] || fail "mlabel reads '$label', expected no label"
else
  [ "$label" = "$shown" ] || fail "mlabel reads '$label', expected '$shown'"
fi
printf 'a file copied onto a %s volume of %s sectors\n' "$kind" "$sectors" >"$work/in.txt"
mcopy -i "$volume" "$work/in.txt" ::/HELLO.TXT
mcopy -i "$volume" ::/HELLO.TXT "$work/back.txt"
cmp "$work/in.txt" "$work/back.txt" || fail "the file read back differs"
[ "$(stat -c %s "$img")" -eq "$image_bytes" ] || fail "the image size changed"
echo "mtools: label '$label', file copied in and out"
