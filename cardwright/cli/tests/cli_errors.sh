#!/usr/bin/env bash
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
