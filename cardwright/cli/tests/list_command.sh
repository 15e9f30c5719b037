#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cardwright-cli list: the drives it shows, over a drive map of the test's own.
# Usage: list_command.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
rm -rf "$work"
mkdir -p "$work"
loops=()
cleanup() {
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  chattr -i "$work"/*.img 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export CARDWRIGHT_DOSDEVICES=$work/map

source "$(dirname "$0")/cli_test_helpers.sh"

# The exit code, and the lines the list shows for the cards of the test (other drives of the machine
# may be listed around them).
expect_lines() { # exit-code line...
  [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"
  shift
  for line in "$@"; do
    grep -q -x -F -- "$line" "$work/out" || fail "no line '$line'"
  done
}

image() { # name bytes
  truncate -s "$2" "$work/$1"
  echo "$work/$1"
}

needs_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: $1 needs root"
    exit 0
  fi
}

case $case_name in
  cards)
    formatted=$(image formatted.img $((131072 * 512)))
    "$cli" format "$formatted" --yes --label PHOTOS >/dev/null
    sdhc=$(image sdhc.img 3965190144)
    sdxc=$(image sdxc.img $((64 << 30)))
    huge=$(image huge.img $((2 << 40)))
    larger=$(image larger.img $(((2 << 40) + 4096)))
    empty=$(image empty.img 0)
    run list --card "$formatted" --card "$sdhc" --card "$sdxc" --card "$huge" --card "$larger" --card "$empty"
    expect_lines 0 "D:  $formatted  64.0 MB  SD" "E:  $sdhc  3.69 GB  SDHC" "F:  $sdxc  64.0 GB  SDXC" \
      "G:  $huge  Unknown  SDXC" "H:  $larger  -  not supported"
    grep -q -F "$empty" "$work/out" && fail "a card without a medium is listed"
    # The cards stay mapped for the next command while their files exist.
    rm "$sdhc"
    run list
    expect_lines 0 "D:  $formatted  64.0 MB  SD" "F:  $sdxc  64.0 GB  SDXC"
    grep -q -F "$sdhc" "$work/out" && fail "a card whose file is gone is listed"
    ;;
  write-protected-image)
    needs_root "an image even root cannot write (chattr +i)"
    locked=$(image locked.img $((131072 * 512)))
    if ! chattr +i "$locked" 2>/dev/null; then
      echo "SKIP: this file system keeps no immutable flag"
      exit 0
    fi
    run list --card "$locked"
    expect_lines 0 "D:  $locked  -  write-protected"
    ;;
  loop-devices)
    skip_without_loop_devices
    loop=$(losetup -f --show "$(image loop.img $((131072 * 512)))")
    loops+=("$loop")
    readonly_loop=$(losetup -f --show -r "$(image readonly.img $((15523840 * 512)))")
    loops+=("$readonly_loop")
    run list
    grep -q -F "$loop" "$work/out" && fail "a loop device is listed without --card"
    run list --card "$loop" --card "$readonly_loop"
    expect_lines 0 "D:  $loop  64.0 MB  SD" "E:  $readonly_loop  -  write-protected"
    ;;
  refusals)
    run list --card "$work/missing.img"
    [ "$status" -eq 2 ] || fail "exit code $status for a missing card"
    grep -q -F "cannot use $work/missing.img as a card" "$work/err" || fail "no reason for a missing card"
    run list --card "$work"
    [ "$status" -eq 2 ] || fail "exit code $status for a folder"
    grep -q -F "neither a card image file nor a block device" "$work/err" || fail "no reason for a folder"
    root_disk=$(findmnt -n -o SOURCE / || true)
    if [ -b "$root_disk" ]; then
      run list --card "$root_disk"
      [ "$status" -eq 2 ] || fail "exit code $status for the system disk"
    fi
    [ -z "$(ls -A "$work/map" 2>/dev/null)" ] || fail "a refused card was mapped"
    run list --frobnicate
    [ "$status" -eq 2 ] || fail "exit code $status for an unknown option"
    ;;
  no-drives)
    run list
    [ "$status" -eq 0 ] || fail "exit code $status"
    # Removable disks of the machine itself may be listed; otherwise one line says there is none.
    if ! grep -q -E '^[D-Z]:  ' "$work/out"; then
      grep -q -x -F "No removable drive with a card was found." "$work/out" || fail "no line for an empty list"
    fi
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
