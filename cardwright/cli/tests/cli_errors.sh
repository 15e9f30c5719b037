#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cardwright-cli on input it must refuse: the exit code, the message, and an image left as it was.
# Usage: cli_errors.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder

expect() { # exit-code text-on-stdout-or-stderr
  [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"
  grep -q -F -- "$2" "$work/out" "$work/err" || fail "no message containing '$2'"
}

# A sparse image never written to holds no data blocks, so a single stray write shows as blocks that
# an image made the same way does not have.
new_image() { # sectors
  img=$work/card.img
  rm -f "$img" "$work/reference.img"
  truncate -s $(($1 * 512)) "$img"
  truncate -s $(($1 * 512)) "$work/reference.img"
}

untouched() {
  [ "$(stat -c %s "$img")" -eq "$(stat -c %s "$work/reference.img")" ] || fail "the image size changed"
  [ "$(stat -c %b "$img")" -eq "$(stat -c %b "$work/reference.img")" ] || fail "something was written to the image"
}

case $case_name in
  label-rejected-on-fat)
    # The check before formatting refuses the label; nothing is asked and nothing is written.
    for label in 'A+B' 'TWELVECHARSX' $'TAB\tLABEL' 'SEMI;COLON'; do
      new_image 8192
      run format "$img" --yes --label "$label"
      expect 1 "Volume Label have one or more illegal characters or is too long."
      untouched
    done
    ;;
  label-not-utf8)
    new_image 8192
    run format "$img" --yes --label $'BAD\xff\xfe'
    expect 2 "not valid UTF-8"
    untouched
    ;;
  refused-size)
    # Exactly 2 GB lies in the band of sizes that get no layout.
    new_image 4194304
    run format "$img" --yes
    expect 1 "Could not format the Memory Card."
    untouched
    run layout --user-sectors 4194304 --json
    expect 1 '"result": 1'
    ;;
  no-confirmation-without-terminal)
    new_image 8192
    run format "$img"
    expect 1 "pass --yes"
    untouched
    ;;
  confirmation-on-terminal)
    # script(1) gives the CLI a terminal; both questions must be answered yes before anything is written.
    new_image 8192
    set +e
    printf 'y\nn\n' | script -qec "'$cli' format '$img'" /dev/null >"$work/out" 2>&1
    status=$?
    set -e
    expect 1 "Are you sure you want to format? [y/N]"
    grep -q -F "Data may be retrieved after Quick Format." "$work/out" || fail "the quick-format question was not asked"
    untouched
    set +e
    printf 'yes\nY\n' | script -qec "'$cli' format '$img'" /dev/null >"$work/out" 2>&1
    status=$?
    set -e
    expect 0 "Memory Card Format complete !"
    ;;
  card-changed-since-the-list)
    # Another card put in the drive while the questions wait is told as such, and not written.
    new_image 8192
    truncate -s $((8192 * 512)) "$work/other.img"
    # The swap waits for the question, however long it takes to come, or for the run's end.
    set +e
    {
      until grep -q -F "[y/N]" "$work/out" 2>/dev/null || [ -e "$work/ended" ]; do sleep 0.01; done
      mv "$work/other.img" "$img"
      printf 'y\ny\n'
    } | {
      script -qec "'$cli' format '$img'" /dev/null >"$work/out" 2>&1
      ended=$?
      touch "$work/ended"
      exit "$ended"
    }
    status=$?
    set -e
    expect 1 "The card in this drive has changed since the drive list was read. Check the drive and try again."
    untouched
    ;;
  queries-only-read)
    # Closing a descriptor opened for writing makes udev read the disk again. Until the user says yes
    # the card is only read: the list, inspect and the check before the questions never open it for
    # writing. The format after yes does, which shows that the watch sees such closes.
    # A close of a mark file after the commands, seen by the same watch, shows that the watch has
    # reported every close before it: events reach it in the order they happen.
    skip_without_loop_devices
    new_image 131072
    loop=$(losetup -f --show "$img")
    : >"$work/mark"
    inotifywait -m -e close_write --format '%w %e' "$loop" "$work/mark" >"$work/closes" 2>"$work/watch" &
    watcher=$!
    trap 'kill "$watcher" 2>/dev/null || true; remove_work_folder' EXIT
    marks() { [ "$(grep -c "^$work/mark " "$work/closes")" -ge "$1" ]; }
    wait_while_running "$watcher" grep -q "Watches established" "$work/watch"
    run list --card "$loop"
    grep -q "^D:" "$work/out" || fail "the loop device did not get D:"
    run inspect D:
    run format D:
    expect 1 "pass --yes"
    : >"$work/mark"
    wait_while_running "$watcher" marks 1
    ! grep -q "^$loop " "$work/closes" || fail "$loop was opened for writing before the user said yes: $(cat "$work/closes")"
    run format D: --yes
    expect 0 "Format complete !"
    : >"$work/mark"
    wait_while_running "$watcher" marks 2
    grep -q "^$loop " "$work/closes" || fail "the watch saw no close after the format's writes"
    ;;
  read-only-loop-write-protected)
    # A read-only loop device is a card with its write-protect switch on: the format ends before writing.
    skip_without_loop_devices
    new_image 131072
    loop=$(losetup -r -f --show "$img")
    run format "$loop" --yes --type overwrite-erase
    losetup -d "$loop"
    loop=
    expect 1 "The Memory Card is write-protected."
    untouched
    ;;
  target-missing-or-not-a-file)
    run format "$work/none.img" --yes
    expect 2 "cannot use $work/none.img as a card"
    run format /dev/null --yes
    expect 2 "/dev/null cannot be a card"
    run format "$work" --yes
    expect 2 "$work cannot be a card"
    run format Q: --yes
    expect 2 "there is no drive Q:"
    # A disk that is not removable is never a card, whatever the user names.
    disk=$(lsblk -dnpo NAME,RM,TYPE | awk '$2 == 0 && $3 == "disk" { print $1; exit }')
    if [ -n "$disk" ]; then
      run format "$disk" --yes
      expect 2 "$disk cannot be a card"
      run inspect "$disk"
      expect 2 "$disk cannot be a card"
    fi
    ;;
  unsupported-sizes)
    # The calls count 512-byte sectors in 32 bits: a 4 TiB card, or one of 4096-byte sectors, is not
    # formatted as something smaller.
    new_image 8589934592
    run format "$img" --yes
    expect 1 "not supported"
    untouched
    run inspect "$img"
    expect 2 "not supported"
    untouched
    skip_without_loop_devices
    new_image 131072
    loop=$(losetup --sector-size 4096 -f --show "$img")
    run format "$loop" --yes
    expect 1 "not supported"
    losetup -d "$loop"
    loop=
    untouched
    ;;
  map-of-another-user)
    # Links in a map another user may change could lead the format to any disk.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: giving a folder to another user needs root"; exit 0; }
    new_image 8192
    mkdir -p "$work/theirs/dosdevices" "$work/above"
    chown 65534 "$work/theirs/dosdevices" "$work/above"
    chmod 0777 "$work/above"
    for map in "$work/theirs/dosdevices" "$work/above/dosdevices"; do
      CARDWRIGHT_DOSDEVICES=$map run format "$img" --yes
      expect 2 "must belong to this user"
      untouched
    done
    ;;
  letters-for-one-run)
    # One-off targets give their letter back, whatever their number; a --card keeps its letter.
    new_image 8192
    for i in $(seq 30); do
      run format "$img" --yes
      [ "$status" -eq 0 ] || fail "format $i exited with $status"
    done
    [ -z "$(ls -A "$CARDWRIGHT_DOSDEVICES")" ] || fail "letters left behind: $(ls -A "$CARDWRIGHT_DOSDEVICES")"
    run inspect "$img"
    expect 0 "follows the layout rules"
    [ -z "$(ls -A "$CARDWRIGHT_DOSDEVICES")" ] || fail "inspect left a letter behind"
    run format "$img" --yes --card "$img"
    expect 0 "Drive Format complete !"
    [ "$(readlink "$CARDWRIGHT_DOSDEVICES/d:")" = "$img" ] || fail "the --card letter did not stay"
    # A word without a colon is a path, even one that reads like a drive letter.
    cp --sparse=always "$work/reference.img" "$work/D"
    (cd "$work" && "$cli" format D --yes >"$work/out" 2>"$work/err" </dev/null) || fail "format D exited with $?"
    [ "$(stat -c %b "$work/D")" -gt 0 ] || fail "the file named D was not formatted"
    ;;
  letter-of-another-card)
    # A letter names the card it was given to: another file at the card's path, or a loop device
    # serving another image since, is not that card, and is not formatted through the letter.
    new_image 8192
    run list --card "$img"
    grep -q "^D:" "$work/out" || fail "the card did not get D:"
    truncate -s $((8192 * 512)) "$work/other.img"
    mv "$work/other.img" "$img"
    run format D: --yes
    expect 2 "there is no drive D:"
    untouched
    skip_without_loop_devices
    truncate -s $((131072 * 512)) "$work/first.img"
    loop=$(losetup -f --show "$work/first.img")
    run list --card "$loop"
    grep -q "^D:" "$work/out" || fail "the loop device did not get D:"
    losetup -d "$loop"
    # The device goes only when the last open of it ends (udev may still be probing it).
    while losetup -j "$work/first.img" | grep -q "^$loop:"; do sleep 0.01; done
    losetup "$loop" "$img" 2>/dev/null || true
    losetup -j "$img" | grep -q "^$loop:" || { loop=; echo "SKIP: the loop device was taken meanwhile"; exit 0; }
    run format D: --yes
    expect 2 "there is no drive D:"
    untouched
    ;;
  bad-arguments)
    run layout --user-sectors 4294967296
    expect 2 "4294967295"
    run layout --user-sectors 12x
    expect 2 "'12x'"
    run format
    expect 2 "needs a target"
    run frobnicate
    expect 2 "unknown command"
    run --help
    expect 0 "cardwright-cli layout --user-sectors N"
    ;;
  second-format-keeps-partition-table)
    # A fresh image gets a new partition table (218); formatting it again finds the same one (208).
    new_image 62333952
    run format "$img" --yes --label FIRST
    expect 0 "Memory Card Format complete !"
    run format "$img" --yes --label SECOND
    expect 0 "Drive Format complete !"
    grep -q "Please remove" "$work/out" && fail "second format asks to remove the card"
    [ "$(stat -c %s "$img")" -eq $((62333952 * 512)) ] || fail "the image size changed"
    ;;
  inspect-after-format)
    # A card the format wrote follows the rules; one field changed, it does not; a refused size has none.
    new_image 131072
    run inspect "$img"
    expect 1 "does not follow the layout rules"
    run format "$img" --yes
    expect 0 "Memory Card Format complete !"
    run inspect "$img" --json
    expect 0 '"follows": true'
    printf '\x10' | dd of="$img" bs=1 seek=$((63 * 512 + 13)) conv=notrunc status=none
    run inspect "$img"
    expect 1 "sectorsPerCluster            DIFFERS  16, the rules give 32"
    run inspect "$work/none.img"
    expect 2 "cannot use $work/none.img as a card"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
