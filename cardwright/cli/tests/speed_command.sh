#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The speed test end to end on a loop device with direct I/O. In the throttled cases the kernel holds
# the device's writes to a known limit through a cgroup v1 blkio group that the command runs in: the
# figures come within 10 % of the limit and the class verdicts follow from them.
#
# Usage: speed_command.sh CLI WORKDIR CASE
#   write-8MBps         8 MB/s: Class 10 and U3 are not met
#   write-35MBps        35 MB/s: Class 10 is met
#   write-600iops       600 writes a second: A1's random writing is met, A2's is not
#   format-free-space   format --speed: the new file system stays whole
#   refusals            an image file, and a loop device through the page cache, are not timed
# Skips where it cannot run: without root, a loop driver, cgroup v1 blkio throttling (the throttled
# cases) or direct I/O on the work folder's file system.
set -euo pipefail

cli=$1 work=$2 case_name=$3
readonly python=/usr/bin/python3
readonly blkio=/sys/fs/cgroup/blkio
readonly card_bytes=$((384 << 20))  # room for 256 MiB after the data area's start

source "$(dirname "$0")/cli_test_helpers.sh"
skip_without_loop_devices
if [[ $case_name == write-* ]] && [ ! -w "$blkio/blkio.throttle.write_bps_device" ]; then
  echo "SKIP: no cgroup v1 blkio throttling at $blkio"
  exit 0
fi

start_work_folder
group=$blkio/cardwright-speed-$$
# The loop device, then the group (empty once the command has ended), then the folder.
cleanup() {
  if [ -d "$group" ]; then rmdir "$group" 2>/dev/null || true; fi
  remove_work_folder
}
trap cleanup EXIT

fallocate -l "$card_bytes" "$work/card.img"
loop=$(losetup -f --show --direct-io=on "$work/card.img")
if [ "$(cat "/sys/block/${loop#/dev/}/loop/dio")" != 1 ]; then
  echo "SKIP: the file system under $work gives the loop device no direct I/O"
  exit 0
fi
[[ $case_name != write-* ]] || mkdir "$group"

# Runs the CLI inside the group; the output and exit code as run() keeps them.
run_throttled() {
  set +e
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$cli" "$@" \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
  cat "$work/out" "$work/err"
}

# Checks the JSON report with a Python expression over `r` (the report) and `near(value, limit)`.
expect() { # what expression
  "$python" - "$work/out" "$2" <<'EOF' || fail "$1"
import json, sys
r = json.load(open(sys.argv[1]))
near = lambda value, limit: abs(value - limit) <= limit / 10
verdict = lambda name: next(c for c in r["classes"] if c["class"] == name)
requirement = lambda name, figure: next(q for q in verdict(name)["requirements"] if q["figure"] == figure)
sys.exit(0 if eval(sys.argv[2]) else 1)
EOF
}

limit() { # file value
  echo "$(cat "/sys/block/${loop#/dev/}/dev") $2" >"$group/blkio.throttle.$1"
}

case $case_name in
  write-8MBps)
    limit write_bps_device 8000000
    run_throttled speed --yes --json --class C10,U3 "$loop"
    [ "$status" -eq 1 ] || fail "exit $status, expected 1: a class not met"
    expect "the median and average are not 8 MB/s" \
      'near(r["sequentialWrite"]["medianMBps"], 8) and near(r["sequentialWrite"]["averageMBps"], 8)'
    expect "the slowest piece is faster than the limit" 'r["sequentialWrite"]["minimumMBps"] <= 8.8'
    expect "Class 10 or U3 was met at 8 MB/s" \
      'verdict("C10")["verdict"] == "not met" and verdict("U3")["verdict"] == "not met"'
    expect "the run was not whole" 'r["sequentialWrite"]["extent"] == "full" and r["sequentialWrite"]["units"] == 64'
    ;;
  write-35MBps)
    limit write_bps_device 35000000
    run_throttled speed --yes --json --class C10 "$loop"
    [ "$status" -eq 0 ] || fail "exit $status, expected 0: every class met"
    # A piece of 4 MiB takes 120 ms here, about one of the throttle's 100 ms slices, so single pieces
    # go faster or slower as the slices fall; over the whole run the throttle holds the limit.
    expect "the average is not 35 MB/s" 'near(r["sequentialWrite"]["averageMBps"], 35)'
    expect "Class 10 was not met at 35 MB/s" 'verdict("C10")["verdict"] == "met"'
    ;;
  write-600iops)
    limit write_iops_device 600
    run_throttled speed --yes --json --class A1,A2 "$loop"
    [ "$status" -eq 1 ] || fail "exit $status, expected 1: A2 not met"
    expect "random writing is not 600 IOPS" 'near(r["randomWrite"]["iops"], 600)'
    expect "A1's random writing was not met" 'requirement("A1", "randomWrite")["verdict"] == "met"'
    expect "A2 was met" 'requirement("A2", "randomWrite")["verdict"] == "not met" and verdict("A2")["verdict"] == "not met"'
    ;;
  format-free-space)
    run format --yes --json --speed --label SPEED "$loop"
    [ "$status" -eq 0 ] || fail "exit $status, expected 0: formatted, and no class claimed"
    expect "no speed figures after the format" \
      'r["formatted"] and r["speed"]["sequentialWrite"]["extent"] == "full" and r["speed"]["classes"] == []'
    run inspect "$loop"
    [ "$status" -eq 0 ] || fail "the card no longer follows the layout rules after the speed test"
    # The volume lies where the partition table says; fsck reads a copy of it.
    read -r start count < <("$python" -c '
import struct, sys
entry = open(sys.argv[1], "rb").read(512)[446:462]
print(*struct.unpack("<II", entry[8:16]))' "$work/card.img")
    dd if="$work/card.img" of="$work/volume.img" bs=512 skip="$start" count="$count" status=none
    fsck.fat -n "$work/volume.img" >"$work/fsck" 2>&1 || { cat "$work/fsck"; fail "fsck found faults after the speed test"; }
    grep -q 'SPEED' <(fatlabel "$work/volume.img") || fail "the label is gone after the speed test"
    ;;
  refusals)
    truncate -s "$card_bytes" "$work/image.img"
    run speed --yes "$work/image.img"
    [ "$status" -eq 2 ] && grep -q 'not an image file' "$work/err" || fail "an image file was timed"
    run format --yes --speed "$work/image.img"
    [ "$status" -eq 2 ] && grep -q 'not an image file' "$work/err" || fail "format --speed went on with an image"
    [ "$(head -c 512 "$work/image.img" | tr -d '\0' | wc -c)" -eq 0 ] || fail "the refused format wrote"
    cached=$(losetup -f --show --direct-io=off "$work/image.img")
    run speed --yes "$cached"
    losetup -d "$cached"
    [ "$status" -eq 2 ] && grep -q 'losetup --direct-io=on' "$work/err" || fail "a loop device through the page cache was timed"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

# Nothing stays behind: the group goes once the command has left it, and the loop device with the folder.
if [[ $case_name == write-* ]]; then rmdir "$group" || fail "the cgroup $group could not be removed"; fi
losetup -d "$loop"
loop=
if losetup -j "$work/card.img" | grep -q .; then fail "a loop device still reads $work/card.img"; fi
