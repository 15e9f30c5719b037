#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cardwright-cli on a hostile card: inspect, list and format --yes each end with exit 0, 1 or 2 within
# the time limit, never with a crash, and write nothing past the card or outside it. The card is an
# image file that ends in marker bytes past its last whole sector (an image's card is its size in
# whole sectors), and, where loop devices can be made, a loop device limited to the card over a file
# that goes on with marker bytes. Decoy files beside it must stay as they were.
# Usage: hostile_images.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder

limit=60  # seconds for one command; a command that runs out of it has hung on the card
marker_bytes=$((1024 * 1024))

# put FILE SECTOR BYTE-OFFSET HEX...: writes bytes into a sector of FILE.
put() {
  local file=$1 at=$(($2 * 512 + $3)) escaped=
  shift 3
  for byte in "$@"; do escaped+="\\x$byte"; done
  printf "$escaped" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
}
le16() { printf '%02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
text() { printf '%s' "$1" | od -An -tx1 | tr -s ' \n' ' '; }

# mbr_entry FILE INDEX TYPE START SIZE, and the boot signature.
mbr_entry() {
  put "$1" 0 $((446 + 16 * $2)) 00 fe ff ff "$3" fe ff ff $(le32 "$4") $(le32 "$5")
  put "$1" 0 510 55 aa
}

# fat32_boot FILE SECTOR BYTES-PER-SECTOR SECTORS-PER-CLUSTER RESERVED: a FAT32 boot sector with
# its FSInfo sector, whose free-space hints the housekeeping reset would clear.
fat32_boot() {
  local file=$1 at=$2
  put "$file" "$at" 0 eb 58 90 $(text MSWIN4.1) $(le16 "$3") "$(printf %02x "$4")" $(le16 "$5") 02 00 00 00 00 f8 00 00 \
    3f 00 ff 00 $(le32 "$at") $(le32 6144) $(le32 64) 00 00 00 00 $(le32 2) 01 00 06 00
  put "$file" "$at" 82 $(text 'FAT32   ')
  put "$file" "$at" 510 55 aa
  put "$file" $((at + 1)) 0 $(le32 0x41615252)
  put "$file" $((at + 1)) 484 $(le32 0x61417272) $(le32 1234) $(le32 5)
  put "$file" $((at + 1)) 508 00 00 55 aa
}

# exfat_boot FILE SECTOR: an exFAT boot sector with shifts, counts and offsets no volume can have,
# and an erased OEM parameters sector.
exfat_boot() {
  local file=$1 at=$2
  put "$file" "$at" 0 eb 76 90 $(text 'EXFAT   ')
  put "$file" "$at" 64 $(le32 "$at") 00 00 00 00 ff ff ff ff ff ff ff ff $(le32 0xfffffff0) $(le32 0xffffffff) \
    $(le32 0xffffff00) $(le32 0xffffffff) $(le32 0xfffffffe) $(le32 0x12345678) 00 01 00 00 ff ff ff 80 ff
  put "$file" "$at" 510 55 aa
  printf '\xff%.0s' $(seq 512) | dd of="$file" bs=512 seek=$((at + 9)) conv=notrunc status=none
}

# The case's card: $sectors whole sectors, then $tail bytes of a part sector (which lie past the card).
sectors=8192 tail=0
case $case_name in
  empty) sectors=0 ;;
  bytes-511) sectors=0 tail=511 ;;
  bytes-1000) sectors=1 tail=488 ;;
  entry-past-end | entry-wrapping | entries-overlapping | entry-erased) ;;
  fat-zero-bytes-per-sector | fat-zero-sectors-per-cluster | fat-superfloppy-zero-bytes-per-sector) ;;
  exfat-absurd-shifts | exfat-superfloppy-absurd-shifts) ;;
  exfat-absurd-shifts-64g) sectors=134217728 ;;
  *) fail "no case $case_name" ;;
esac

# make_card FILE: the card's sectors at the start of FILE (sparse), whatever FILE holds past them.
make_card() {
  local card=$1
  truncate -s $((sectors * 512)) "$card"
  case $case_name in
    bytes-1000) mbr_entry "$card" 0 0c 2048 6144 ;;
    entry-past-end) mbr_entry "$card" 0 0c 2048 1000000 ;;
    entry-wrapping) mbr_entry "$card" 0 0c 4294967040 512; mbr_entry "$card" 1 0c 4294967295 4294967295 ;;
    entries-overlapping)
      mbr_entry "$card" 0 0c 2048 4096
      mbr_entry "$card" 1 0c 4000 4096
      mbr_entry "$card" 2 07 1 8191
      ;;
    entry-erased) mbr_entry "$card" 0 07 4294967295 4294967295 ;;
    fat-zero-bytes-per-sector) mbr_entry "$card" 0 0c 2048 6144; fat32_boot "$card" 2048 0 8 32 ;;
    fat-zero-sectors-per-cluster) mbr_entry "$card" 0 0c 2048 6144; fat32_boot "$card" 2048 512 0 32 ;;
    fat-superfloppy-zero-bytes-per-sector) fat32_boot "$card" 0 0 0 0 ;;
    exfat-absurd-shifts | exfat-absurd-shifts-64g)
      mbr_entry "$card" 0 07 2048 $((sectors - 2048))
      exfat_boot "$card" 2048
      ;;
    exfat-superfloppy-absurd-shifts) exfat_boot "$card" 0 ;;
  esac
}

markers() { # bytes
  head -c "$1" /dev/zero | tr '\0' '\245'
}
# append_markers FILE BYTES: marker bytes from the card's end on.
append_markers() {
  markers "$2" | dd of="$1" bs=512 seek="$sectors" conv=notrunc status=none
}
markers_intact() { # FILE BYTES
  [ "$(stat -c %s "$1")" -eq $((sectors * 512 + $2)) ] && cmp -s -i $((sectors * 512)):0 "$1" <(markers "$2")
}

# Decoys beside the card: a file of markers, and one that starts as the card does.
markers $((1024 * 1024)) >"$work/decoy-markers"
make_card "$work/decoy-card"
truncate -s $((sectors < 2048 ? sectors * 512 : 1024 * 1024)) "$work/decoy-card"
sums=$(cd "$work" && sha256sum decoy-markers decoy-card)

# run_commands TARGET: each command within the limit, with an exit code of 0, 1 or 2 and no
# sanitizer report.
run_commands() {
  local target=$1
  for command in "inspect $target" "list --card $target" "format $target --yes"; do
    set +e
    # shellcheck disable=SC2086
    timeout "$limit" "$cli" $command >"$work/out" 2>"$work/err" </dev/null
    status=$?
    set -e
    [ "$status" -ne 124 ] || fail "$command: still running after $limit s"
    [ "$status" -le 2 ] || { cat "$work/err"; fail "$command: exit code $status"; }
    if grep -q -E 'Sanitizer|runtime error:' "$work/err"; then
      cat "$work/err"
      fail "$command: a sanitizer report"
    fi
    echo "$command: exit $status"
  done
}

decoys_untouched() {
  (cd "$work" && sha256sum --quiet -c <<<"$sums") || fail "a decoy file changed"
}

# As an image: the card, then the part sector of markers.
img=$work/card.img
make_card "$img"
append_markers "$img" "$tail"
run_commands "$img"
markers_intact "$img" "$tail" || fail "bytes past the card's last sector changed"
decoys_untouched

# As a loop device limited to the card, over a file that goes on with markers.
if [ "$sectors" -eq 0 ]; then
  echo "loop device: none for a card without a whole sector"
  exit 0
fi
if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/loop-control ] || ! losetup -f >/dev/null 2>&1; then
  echo "loop device: skipped, loop devices need root and a usable loop driver"
  exit 0
fi
backing=$work/backing.img
make_card "$backing"
append_markers "$backing" "$marker_bytes"
loop=$(losetup -f --show --sizelimit $((sectors * 512)) "$backing")
run_commands "$loop"
losetup -d "$loop"
loop=
markers_intact "$backing" "$marker_bytes" || fail "bytes past the loop device's end changed"
decoys_untouched
