#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station: it formats each card put in after it started, a run per card, and never a card that
# was in at the start, a disk that is not removable or a partition; a card pulled mid-run ends only its
# own run; a card taken stays taken through its own events until it is pulled; Ctrl-C stops the running
# cards and ends the watch; --once ends after the first card.
# The watch runs through watch_driver: the device manager's events come from a FIFO the test writes,
# and the disks are looked up in a sysfs the test makes, where loop devices over images or simulated
# cards (FUSE) stand as removable disks.
# Usage: watch_station.sh DRIVER WORKDIR CASE
set -euo pipefail

driver=$1 work=$2 case_name=$3
cli=$driver
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder
skip_without_loop_devices

watcher= loops=()
clean_up() {
  local i
  # Held writes go on first: the watch waits for its cards' runs to end.
  [ -n "${FAKE_CARD_CONTROL:-}" ] && for card in "${FAKE_CARD_CONTROL:-}"/*.held; do
    [ -e "$card" ] && touch "${card%.held}.release"
  done
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; wait "$watcher" 2>/dev/null || true; fi
  for ((i = ${#loops[@]} - 1; i >= 0; i--)); do losetup -d "${loops[i]}" 2>/dev/null || true; done
  stop_fake_cards
  remove_work_folder
}
trap clean_up EXIT

readonly kSectors=131072  # 64 MiB: a FAT16 card
sys=$work/sys/class/block dev=$work/dev events=$work/events
mkdir -p "$sys" "$dev"
mkfifo "$events"

digest() { md5sum <"$1" | cut -d' ' -f1; }
attach() { # file [losetup options...]
  device=$(losetup -f --show "$@")
  loops+=("$device")
}
new_loop() { # name [losetup options...]
  local img=$work/$1.img
  shift
  truncate -s $((kSectors * 512)) "$img"
  attach "$img" "$@"
}
# The test's sysfs entry NAME for DEVICE: a disk, removable or not, or a partition.
disk_entry() { # name device removable|fixed|partition
  local entry=$sys/$1
  mkdir -p "$entry"
  echo $kSectors >"$entry/size"
  cat "/sys/class/block/${2#/dev/}/dev" >"$entry/dev"
  case $3 in
    removable) echo 1 >"$entry/removable" ;;
    fixed) echo 0 >"$entry/removable" ;;
    partition) echo 0 >"$entry/removable" && echo 1 >"$entry/partition" ;;
  esac
  ln -s "$2" "$dev/$1"
}
# The disk's medium is taken out: its size is 0, as a reader's without a card.
take_out() { echo 0 >"$sys/$1/size"; }
event() { echo "$*" >"$events"; }

# The output of an earlier watch goes first, so its "watching" cannot be taken for this one's.
start_watch() { # watch options...
  rm -f "$work/out"
  "$driver" "$work/sys" "$dev" "$events" "$@" >"$work/out" 2>"$work/err" </dev/null &
  watcher=$!
  wait_while_running "$watcher" grep -qs '"event":"watching"' "$work/out"
}
end_watch() {
  set +e
  wait "$watcher"
  status=$?
  set -e
  watcher=
}
count() { # event device
  jq -r --arg e "$1" --arg d "$2" 'select(.event == $e and .device == $d) | .event' "$work/out" | grep -c . || true
}
# True when the watch has printed COUNT events of that kind for DEVICE: counted anew at every call.
counted() { # event device count
  [ "$(count "$1" "$2")" -eq "$3" ]
}
expect_end() { # device result status message-part
  local end
  end=$(jq -r --arg d "$1" 'select(.event == "end" and .device == $d) | "\(.result)|\(.status)|\(.message | split("\n")[0])"' \
    "$work/out" | tail -1)
  case $end in
    "$2|$3|"*"$4"*) ;;
    *) fail "$1 ended '$end', expected $2, status $3 and a message with '$4'" ;;
  esac
}
fsck_partition() { # device
  local start
  start=$(sfdisk -d "$1" | sed -n 's/.*start= *\([0-9]*\).*/\1/p' | head -1)
  attach "$1" -r -o $((start * 512))
  fsck.fat -n "$device" >"$work/fsck" 2>&1 || fail "fsck finds faults on $1: $(cat "$work/fsck")"
}

case $case_name in
  station)
    start_fake_cards "pulled:$kSectors:hold=0" "stopped:$kSectors:hold=0"
    # In before the start: a removable card, a disk that is not removable, and a partition.
    new_loop present && present=$device && disk_entry sdp "$present" removable
    new_loop fixed && fixed=$device && disk_entry sdf "$fixed" fixed
    disk_entry sdf1 "$fixed" partition
    before_present=$(digest "$work/present.img")
    before_fixed=$(digest "$work/fixed.img")
    start_watch --yes --json
    # Put in after the start: a card that is formatted, and one pulled out during its run.
    new_loop good --direct-io=on && good=$device && disk_entry sdg "$good" removable
    attach "$cards/pulled" --direct-io=on && pulled=$device && disk_entry sdh "$pulled" removable
    event change sdp
    event add sdf
    event add sdf1
    event add sdg
    event add sdh
    wait_while_running "$watcher" test -f "$FAKE_CARD_CONTROL/pulled.held"
    wait_while_running "$watcher" counted end "$good" 1
    expect_end "$good" formatted 0 "Format complete"
    fsck_partition "$good"
    # The events of the disks in at the start came first, so the watch has decided on them by now.
    for device in "$present" "$fixed"; do
      [ "$(count start "$device")" -eq 0 ] || fail "the watch took $device"
    done
    # Pulled mid-run: the card fails every request from its next on, and the reader shows no medium.
    echo "remove pulled" >"$cards/control"
    take_out sdh
    event change sdh
    touch "$FAKE_CARD_CONTROL/pulled.release"
    wait_while_running "$watcher" counted end "$pulled" 1
    expect_end "$pulled" "not formatted" 1 "Could not format the Memory Card."
    # The formatted card's own events change nothing; taken out and put in again, it is a new card.
    event change sdg
    event remove sdg
    event add sdg
    wait_while_running "$watcher" counted end "$good" 2
    [ "$(count start "$good")" -eq 2 ] || fail "the formatted card was taken again by its own events"
    # Ctrl-C while a card runs: its run stops after the write it holds, says what it wrote, and the
    # watch ends with the stopped run's status.
    attach "$cards/stopped" --direct-io=on && stopped=$device && disk_entry sds "$stopped" removable
    event add sds
    wait_while_running "$watcher" test -f "$FAKE_CARD_CONTROL/stopped.held"
    kill -INT "$watcher"
    wait_while_running "$watcher" counted stop "$stopped" 1
    touch "$FAKE_CARD_CONTROL/stopped.release"
    end_watch
    [ "$status" -eq 130 ] || fail "the watch exited $status, expected 130: $(cat "$work/err")"
    expect_end "$stopped" stopped 130 "stopped by Ctrl-C"
    [ "$(digest "$work/present.img")" = "$before_present" ] || fail "the card in at the start was written"
    [ "$(digest "$work/fixed.img")" = "$before_fixed" ] || fail "the disk that is not removable was written"
    jq -e 'select(.event == "summary") | .cards == 4 and .results.formatted == 2 and .exitStatus == 130' \
      "$work/out" >/dev/null || fail "the summary is wrong: $(tail -1 "$work/out")"
    ;;
  once-and-idle-stop)
    # --once ends by itself after the first card; a watch that took no card ends on Ctrl-C with 0.
    start_watch --yes --json --once
    new_loop first --direct-io=on && first=$device && disk_entry sda "$first" removable
    event add sda
    end_watch
    [ "$status" -eq 0 ] || fail "the watch exited $status, expected 0: $(cat "$work/err")"
    expect_end "$first" formatted 0 "Format complete"
    fsck_partition "$first"
    start_watch --yes --json
    kill -INT "$watcher"
    end_watch
    [ "$status" -eq 0 ] || fail "an idle watch stopped by Ctrl-C exited $status, expected 0"
    jq -e 'select(.event == "summary") | .cards == 0' "$work/out" >/dev/null || fail "the idle watch's summary is wrong"
    # Without a terminal to ask on, nothing is watched without --yes.
    set +e
    "$driver" "$work/sys" "$dev" "$events" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    set -e
    [ "$status" -eq 1 ] && grep -q "pass --yes to watch" "$work/err" || fail "a watch without --yes went on"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS"
