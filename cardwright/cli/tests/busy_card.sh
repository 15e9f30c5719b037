#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cardwright-cli on a card it must not have to itself: a file system that stays mounted, another
# program's hold, a second format of the same card. Each is refused before the first write; an idle
# file system is unmounted only after the last answer.
# Usage: busy_card.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder

holder= mnt=$work/mnt
trap 'clean_up; remove_work_folder' EXIT

# Ends every process the test started and takes its mounts down, so the loop device can go. A held
# card lets its writes go first: a run waiting on one cannot end before.
clean_up() {
  [ -z "$held_fs" ] || release_card
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
  fi
  unhold_card
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || true; fi
}

expect() { # exit-code text-on-stdout-or-stderr
  [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"
  grep -q -F -- "$2" "$work/out" "$work/err" || fail "no message containing '$2'"
}

# The image's bytes. The CLI writes the disk unbuffered and flushes before it ends, so its writes show
# without a sync; a sync would also let ext2 stamp its superblock with the time of the sync.
digest() { md5sum <"$img" | cut -d' ' -f1; }

# A 64 MiB card on a loop device with one ext2 partition, mounted on $mnt. The kernel here may read no
# partition tables; partx names the partition to it then.
mounted_card() {
  img=$work/card.img
  truncate -s 64M "$img"
  echo 'start=2048, type=83' | sfdisk -q "$img"
  loop=$(losetup -f --show -P "$img")
  part=${loop}p1
  [ -b "$part" ] || partx -a "$loop"
  mkfs.ext2 -q "$part"
  mkdir -p "$mnt"
  mount -t ext2 "$part" "$mnt"
}

in_use="The Memory Card is used by another application."
still_mounted="The Memory Card is in use and could not be unmounted, so it was not formatted."

case $case_name in
  busy-mount-refused)
    skip_without_loop_devices
    mounted_card
    (cd "$mnt" && exec sleep 300) &
    holder=$!
    sync
    before=$(digest)
    run format "$loop" --yes
    expect 1 "$still_mounted"
    grep -q -x -F -- "cardwright-cli: $mnt" "$work/err" || fail "the mount point is not named on a line of its own"
    mountpoint -q "$mnt" || fail "the busy file system was taken off"
    [ "$(digest)" = "$before" ] || fail "the card was written"
    clean_up
    fsck.ext2 -n "$part" >"$work/fsck" 2>&1 || { cat "$work/fsck"; fail "fsck.ext2 found the file system damaged"; }
    ;;
  idle-mount-kept-until-yes)
    skip_without_loop_devices
    mounted_card
    run format "$loop"
    expect 1 "pass --yes"
    mountpoint -q "$mnt" || fail "unmounted without a terminal to answer"
    set +e
    printf 'y\nn\n' | script -qec "'$cli' format '$loop'" /dev/null >"$work/out" 2>&1
    status=$?
    set -e
    expect 1 "Are you sure you want to format? [y/N]"
    mountpoint -q "$mnt" || fail "unmounted although the user said no"
    run format "$loop" --yes
    expect 0 "Memory Card Format complete !"
    mountpoint -q "$mnt" && fail "still mounted after the format"
    run inspect "$loop"
    [ "$status" -eq 0 ] || fail "the formatted card does not follow the layout rules"
    ;;
  held-by-another-program)
    # Another program's exclusive open of the loop device: refused, not a byte written; once it has
    # let go, the format runs.
    skip_without_loop_devices
    img=$work/card.img
    truncate -s 64M "$img"
    loop=$(losetup -f --show "$img")
    perl -MFcntl -e 'sysopen(my $disk, $ARGV[0], O_RDONLY | O_EXCL) or die "$!\n"; $| = 1; print "held\n"; sleep 300' \
      "$loop" >"$work/held" &
    holder=$!
    wait_while_running "$holder" grep -q held "$work/held"
    before=$(digest)
    run format "$loop" --yes
    expect 1 "$in_use"
    [ "$(digest)" = "$before" ] || fail "the card was written"
    clean_up
    holder=
    run format "$loop" --yes
    expect 0 "Memory Card Format complete !"
    ;;
  two-formats-at-once)
    # The first format has the card in hand and its first read of it for writing held by the card's
    # file system, so it cannot end meanwhile; the second is refused without writing, and the first
    # completes once it goes on.
    hold_card 131072 read
    "$cli" format "$held_card" --yes >"$work/first" 2>&1 </dev/null &
    holder=$!
    wait_until_held "$holder"
    inode=$(stat -c %i "$held_card")
    grep -q "FLOCK .* WRITE $holder .*:$inode " /proc/locks || fail "the first format writes without holding the card"
    img=$work/card.img
    before=$(digest)
    run format "$held_card" --yes
    expect 1 "$in_use"
    [ "$(digest)" = "$before" ] || fail "the second format wrote to the card"
    release_card
    set +e
    wait "$holder"
    first=$?
    set -e
    holder=
    [ "$first" -eq 0 ] || { cat "$work/first"; fail "the first format ended with $first"; }
    grep -q "Memory Card Format complete !" "$work/first" || fail "the first format did not complete"
    run inspect "$held_card"
    [ "$status" -eq 0 ] || fail "the card does not follow the layout rules"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
