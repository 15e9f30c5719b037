#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The capacity check end to end on real block devices that behave like counterfeit cards: a small
# FUSE file system serves card files whose storage wraps or drops writes, and a loop device over each
# gives the check a block device with O_DIRECT, as a card reader would.
#
# Usage: fake_card_loop.sh CLI WORKDIR
# Skips where it cannot run: without root, a loop driver, /dev/fuse or Python's fusepy.
set -euo pipefail

cli=$1 work=$2
readonly kSectors=3862528   # a card that claims 2 GB
readonly kWrap=1310720      # ... and wraps every 640 MiB
readonly kLost=1000000      # ... or drops writes above this sector

source "$(dirname "$0")/cli_test_helpers.sh"
skip_without_loop_devices
start_work_folder
loops=()
# Loop devices first, then the file system under them, then the folder.
cleanup() {
  local device
  for device in "${loops[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  stop_fake_cards
  remove_work_folder
}
trap cleanup EXIT

start_fake_cards "genuine:$kSectors" "wrapping:$kSectors:wrap=$kWrap" "losing:$kSectors:lost=$kLost:fill=ones"
mnt=$cards

json_value() { # json key
  sed -n "s/^  \"$2\": \([0-9a-z\"]*\),\{0,1\}$/\1/p" <<<"$1"
}

# Checks card NAME through a loop device; EXPECTED exit status.
check_card() { # name expected
  local device
  device=$(losetup -f --show "$mnt/$1")
  loops+=("$device")
  run check "$device" --yes --json
  losetup -d "$device"
  [ "$status" -eq "$2" ] || fail "check of the $1 card exited with $status, not $2"
}

check_card genuine 0
[ "$(json_value "$(cat "$work/out")" verdict)" = '"genuine"' ] || fail "the genuine card was not called genuine"

check_card wrapping 1
[ "$(json_value "$(cat "$work/out")" moduloSectors)" = "$kWrap" ] || fail "the wrap was not found at $kWrap sectors"
[ "$(json_value "$(cat "$work/out")" usableSectors)" = "$kWrap" ] || fail "the usable size is not $kWrap sectors"

check_card losing 1
usable=$(json_value "$(cat "$work/out")" usableSectors)
[ "$usable" -le "$kLost" ] && [ $((usable + 131072)) -ge "$kLost" ] ||
  fail "the usable size $usable is not within 64 MiB below $kLost"

# The words, and the question a terminal-less run refuses without --yes.
device=$(losetup -f --show "$mnt/wrapping")
loops+=("$device")
run check "$device" --yes
grep -q '^This card is fake: it claims 1.9 GB (3862528 sectors) but only the first 671.0 MB (1310720 sectors)' \
  "$work/out" || fail "the verdict in words is missing"
run check "$device"
[ "$status" -eq 2 ] && grep -q 'pass --yes' "$work/err" || fail "a check without --yes and terminal went on"

# format --check stops at a fake before anything is formatted.
run format "$device" --check --yes
[ "$status" -eq 1 ] || fail "format --check of a fake exited with $status"
grep -q 'This card is fake' "$work/out" "$work/err" || fail "format --check did not give the verdict"
grep -q 'Nothing was formatted' "$work/out" "$work/err" || fail "format --check did not say nothing was formatted"

# ... and formats a genuine card after the check.
device=$(losetup -f --show "$mnt/genuine")
loops+=("$device")
run format "$device" --check --yes
[ "$status" -eq 0 ] || fail "format --check of the genuine card exited with $status"
grep -q '^Memory Card Format complete !$' "$work/out" || fail "no completion report after format --check"
echo "PASS"
