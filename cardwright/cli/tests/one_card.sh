#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A run touches only its card and says exactly what it did: the steps after the writes count, a stop
# is told from what was written, and every other name of the same storage is held with the card.
# Simulated cards (FUSE) fail or hold chosen writes; loop devices give the other names.
# Usage: one_card.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder

holders=() loops=() mounts=()
clean_up() {
  local pid device point
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for point in "${mounts[@]}"; do umount "$point" 2>/dev/null || true; done
  [ -n "${FAKE_CARD_CONTROL:-}" ] && touch "$FAKE_CARD_CONTROL"/card.release 2>/dev/null || true
  for device in "${loops[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  stop_fake_cards
  remove_work_folder
}
trap clean_up EXIT

expect_status() { [ "$status" -eq "$1" ] || fail "exit $status, expected $1"; }
said() { grep -q -F -- "$1" "$work/out" "$work/err" || fail "no message containing '$1'"; }
not_said() { ! grep -q -F -- "$1" "$work/out" "$work/err" || fail "a message says '$1'"; }

# A FAT32 card of 8 GB: its partition starts at sector 8192, its FSInfo sector follows.
readonly kFat32Sectors=15523840 kFat32Boot=8192 kFat32FsInfo=8193
# A FAT16 card of 1 GiB, small enough to read whole.
readonly kSmallSectors=2097152

# The sectors of `file` from `first` to its end are all zero: nothing was written there.
zeros_from() { # file first
  local size=$(($(stat -c %s "$1") - $2 * 512))
  cmp -s -n "$size" <(tail -c +$(($2 * 512 + 1)) "$1") /dev/zero
}

# The sector a stop message names: "... up to sector 123,456 ...".
named_sector() { sed -n 's/.* up to sector \([0-9,]*\)[;. ].*/\1/p' "$work/err" | head -n 1 | tr -d ,; }

# Starts the CLI in the background on the simulated card, waits until its held write is reached, sends
# the signals and lets the card go (before the stop is told, or once it is).
stopped_run() { # signal-count signal release-first cli-arguments...
  local count=$1 signal=$2 release_first=$3
  shift 3
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null &
  local pid=$!
  until [ -f "$FAKE_CARD_CONTROL/card.held" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the run ended before it reached the held write: $(cat "$work/err")"
    sleep 0.05
  done
  # Signals of one kind sent together may arrive as one, so each waits for the last to be seen.
  for attempt in $(seq "$count"); do
    kill -"$signal" "$pid"
    if [ "$attempt" -lt "$count" ]; then
      until grep -q -F "stopping" "$work/err"; do sleep 0.05; done
    fi
  done
  # A run stopped at once tells its stop while the card still holds the write; its process cannot end
  # before the kernel lets go of that write, so the card is released once the message is out.
  [ "$release_first" = yes ] || until grep -q -F "stopped by" "$work/err"; do sleep 0.05; done
  touch "$FAKE_CARD_CONTROL/card.release"
  set +e
  wait "$pid"
  status=$?
  set -e
  cat "$work/out" "$work/err"
}

# A card image on a loop device with partitions (sfdisk script on standard input), each an ext2 file
# system; the loop device lands in $loop, the image in $img.
partitioned_card() {
  img=$work/card.img
  truncate -s 64M "$img"
  sfdisk -q "$img"
  loop=$(losetup -f --show -P "$img")
  loops+=("$loop")
  [ -b "${loop}p1" ] || partx -a "$loop"
  local part
  for part in "$loop"p[0-9]*; do mkfs.ext2 -q "$part"; done
}

mount_at() { # device folder
  mkdir -p "$2"
  mount -t ext2 "$1" "$2"
  mounts+=("$2")
}

hold_busy() { # folder: a process that sits in it until the test ends
  (cd "$1" && exec sleep 600) &
  holders+=($!)
}

digest() { md5sum <"$1" | cut -d' ' -f1; }

case $case_name in
  label-write-fails|housekeeping-fails|flush-fails|writes-fail)
    declare -A model=([label-write-fails]="fail=$kFat32Boot@2" [housekeeping-fails]="fail-read=$kFat32FsInfo"
                      [flush-fails]="fail-flush" [writes-fail]="fail-after=20")
    start_fake_cards "card:$kFat32Sectors:${model[$case_name]}"
    run format "$cards/card" --yes --label PHOTOS --json
    not_said "Format complete"
    grep -q '"complete": false' "$work/out" || fail "the outcome does not say the run is incomplete"
    case $case_name in
      label-write-fails)
        expect_status 3
        said "The Memory Card was formatted, but its volume label could not be written: the Memory Card failed to read or write."
        ;;
      housekeeping-fails)
        expect_status 3
        said "The Memory Card was formatted, but its FAT32 free-space information could not be reset: the Memory Card failed to read or write."
        ;;
      *)
        expect_status 1
        said "Could not format the Memory Card."
        said "cardwright-cli: The file system was written on the Memory Card only up to sector"
        ;;
    esac
    ;;
  ctrl-c-capacity-check|ctrl-c-overwrite|ctrl-c-file-system|second-ctrl-c-stalled|sigterm-stalled)
    # Where each run is held: in the capacity check's first region, in the overwrite, in the first FAT.
    # The file system's writes all fit in the host's write queue, so the run waits for them only at its
    # end and one Ctrl-C there finds nothing left to stop: that run is stopped at once, with two.
    first_fat=$("$cli" layout --user-sectors "$kSmallSectors" --json |
                python3 -c 'import json, sys; l = json.load(sys.stdin); print(l["partitionStart"] + l["reservedSectors"])')
    declare -A hold=([ctrl-c-capacity-check]=32768 [ctrl-c-overwrite]=500000 [ctrl-c-file-system]=$((first_fat + 8))
                     [second-ctrl-c-stalled]=500000 [sigterm-stalled]=500000)
    declare -A arguments=([ctrl-c-capacity-check]="--check" [ctrl-c-overwrite]="--type overwrite"
                          [ctrl-c-file-system]="" [second-ctrl-c-stalled]="--type overwrite"
                          [sigterm-stalled]="--type overwrite")
    declare -A said_first=([ctrl-c-capacity-check]="stopped by Ctrl-C: The capacity check wrote test data"
                           [ctrl-c-overwrite]="stopped by Ctrl-C: OverWrite ERASE overwrote the Memory Card"
                           [ctrl-c-file-system]="stopped by Ctrl-C: The file system was written on the Memory Card"
                           [second-ctrl-c-stalled]="stopped by Ctrl-C: OverWrite ERASE overwrote the Memory Card"
                           [sigterm-stalled]="stopped by SIGTERM: OverWrite ERASE overwrote the Memory Card")
    start_fake_cards "card:$kSmallSectors:hold=${hold[$case_name]}"
    # shellcheck disable=SC2086
    case $case_name in
      second-ctrl-c-stalled|ctrl-c-file-system) stopped_run 2 INT no format "$cards/card" --yes ${arguments[$case_name]} ;;
      sigterm-stalled) stopped_run 1 TERM no format "$cards/card" --yes ${arguments[$case_name]} ;;
      *) stopped_run 1 INT yes format "$cards/card" --yes ${arguments[$case_name]} ;;
    esac
    # A stalled card holds no run that was told to stop at once: it ended with the write still held.
    if [ "$case_name" = sigterm-stalled ]; then expect_status 143; else expect_status 130; fi
    said "cardwright-cli: ${said_first[$case_name]}"
    not_said "Nothing was written"
    not_said "Format complete"
    sector=$(named_sector)
    [ -n "$sector" ] && [ "$sector" -ge "${hold[$case_name]}" ] ||
      fail "the message names sector '$sector', not one at or past the held ${hold[$case_name]}"
    zeros_from "$cards/card" $((sector + 1)) || fail "the card was written past sector $sector"
    ;;
  busy-loop-over-image|idle-loop-over-image)
    skip_without_loop_devices
    partitioned_card <<<'start=2048, type=83'
    mount_at "${loop}p1" "$work/mnt"
    [ "$case_name" = busy-loop-over-image ] && hold_busy "$work/mnt"
    sync
    before=$(digest "$img")
    run format "$img" --yes
    expect_status 1
    said "The Memory Card is in use and could not be unmounted, so it was not formatted."
    grep -q -x -F -- "cardwright-cli: $work/mnt" "$work/err" || fail "the loop device's mount is not named"
    said "Nothing was written to the Memory Card; it is as it was."
    mountpoint -q "$work/mnt" || fail "the loop device's file system was taken off"
    [ "$(digest "$img")" = "$before" ] || fail "the image was written"
    ;;
  two-loops-over-one-file)
    skip_without_loop_devices
    img=$work/card.img
    truncate -s 64M "$img"
    first=$(losetup -f --show "$img")
    loops+=("$first")
    second=$(losetup -f --show "$img")
    loops+=("$second")
    # Another program holds the first loop device exclusively, as a run of its own would.
    /usr/bin/python3 -c 'import os, sys, time; os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL); print("held", flush=True); time.sleep(600)' "$first" >"$work/holder" &
    holders+=($!)
    until grep -q held "$work/holder"; do sleep 0.05; done
    for target in "$second" "$img"; do
      run format "$target" --yes
      expect_status 1
      said "The Memory Card is used by another application."
      said "cardwright-cli: ${holders[0]} (python3)"
      said "Nothing was written to the Memory Card; it is as it was."
      zeros_from "$img" 0 || fail "$target: the image was written"
    done
    ;;
  idle-and-busy-partitions)
    skip_without_loop_devices
    partitioned_card <<<$'start=2048, size=40960, type=83\nstart=43008, type=83'
    mount_at "${loop}p1" "$work/idle"
    mount_at "${loop}p2" "$work/busy"
    hold_busy "$work/busy"
    sync
    before=$(digest "$img")
    run format "$loop" --yes
    expect_status 1
    grep -q -x -F -- "cardwright-cli: $work/busy" "$work/err" || fail "the busy mount is not named"
    mountpoint -q "$work/idle" || fail "the idle file system was unmounted by a run that was refused"
    mountpoint -q "$work/busy" || fail "the busy file system was taken off"
    [ "$(digest "$img")" = "$before" ] || fail "the card was written"
    ;;
  table-not-reread)
    skip_without_loop_devices
    partitioned_card <<<'start=2048, type=83'
    # A program keeps a partition open, so the kernel cannot drop the old table.
    exec 7<"${loop}p1"
    run format "$loop" --yes
    exec 7<&-
    expect_status 3
    said "The Memory Card was formatted, but the system could not read its new partition table."
    not_said "Format complete"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
