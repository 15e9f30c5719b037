#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The overwrite of several cards at once against one card alone. Each card is a loop device with direct
# I/O over an image, its writes held to a card's speed by a cgroup v1 blkio group
# (blkio.throttle.write_bps_device on the loop device's major:minor) that the command runs in. Each
# round runs, one after the other:
#   one   cardwright-cli format LOOP1 --type overwrite --yes
#   all   cardwright-cli format LOOP1 ... LOOPn --type overwrite --yes
# and prints wall time and CPU time (user + system, the runs of the cards included); the last lines
# give, over the rounds, min / median / max of the wall time of each, of all / one, and of the CPU
# time per card of all against one's.
# Usage: parallel_overwrite_bench.sh BUILD_DIR [SIZE_MB] [ROUNDS] [CARDS] [BYTES_PER_SECOND]
#        (default 256 MB, 3 rounds, 8 cards, 20000000 bytes/s; the images go to $CARDWRIGHT_BENCH_DIR or /tmp)
set -euo pipefail

build=$(cd "$1" && pwd)
size_mb=${2:-256}
rounds=${3:-3}
cards=${4:-8}
rate=${5:-20000000}
readonly blkio=/sys/fs/cgroup/blkio
if [ "$(id -u)" -ne 0 ]; then
  echo "parallel_overwrite_bench: needs root for its loop devices and cgroup" >&2
  exit 1
fi
if [ ! -w "$blkio/blkio.throttle.write_bps_device" ]; then
  echo "parallel_overwrite_bench: no cgroup v1 blkio throttling at $blkio" >&2
  exit 1
fi
dir=${CARDWRIGHT_BENCH_DIR:-/tmp}/cardwright-parallel-bench
group=$blkio/cardwright-parallel-bench-$$
rm -rf "$dir"
mkdir -p "$dir" "$group"
loops=()
cleanup() {
  local loop
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rmdir "$group" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
export CARDWRIGHT_DOSDEVICES=$dir/dosdevices
export CARDWRIGHT_LIBDIR=$build/lib/cardwright

for n in $(seq "$cards"); do
  truncate -s "${size_mb}M" "$dir/card$n.img"
  loop=$(losetup -f --show --direct-io=on "$dir/card$n.img")
  loops+=("$loop")
  # Every block already held by the image, so no run pays for the file system's allocation.
  dd if=/dev/zero of="$loop" bs=1M count="$size_mb" oflag=direct status=none
  echo "$(cat "/sys/block/${loop#/dev/}/dev") $rate" >"$group/blkio.throttle.write_bps_device"
done
echo "targets: ${loops[*]} (${size_mb} MB each, direct I/O, writes held to $rate bytes/s each), $rounds rounds"

source "$(dirname "$0")/bench_timing.sh"
# Runs the command line in the group; prints "wall cpu" in seconds, the cards' runs counted in cpu.
in_group() { # cli-arguments...
  local times
  times=$(/usr/bin/time -f '%e %U %S' sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@" >/dev/null 2>&1' \
    sh "$group" "$build/bin/cardwright-cli" "$@" 2>&1 >/dev/null | tail -1)
  read -r wall user system <<<"$times"
  echo "$wall $(echo "$user + $system" | bc -l)"
}

one_walls=() all_walls=() wall_ratios=() cpu_ratios=()
for round in $(seq "$rounds"); do
  read -r one_wall one_cpu <<<"$(in_group format "${loops[0]}" --type overwrite --yes)"
  read -r all_wall all_cpu <<<"$(in_group format "${loops[@]}" --type overwrite --yes)"
  per_card=$(ratio "$all_cpu" "$cards")
  one_walls+=("$one_wall")
  all_walls+=("$all_wall")
  wall_ratios+=("$(ratio "$all_wall" "$one_wall")")
  cpu_ratios+=("$(ratio "$per_card" "$one_cpu")")
  printf 'round %d: one %.2f s (cpu %.2f s)  all %d %.2f s (cpu %.2f s, %.2f s a card)\n' \
    "$round" "$one_wall" "$one_cpu" "$cards" "$all_wall" "$all_cpu" "$per_card"
done
echo "min / median / max over $rounds rounds:"
echo "  one card, wall s                 $(spread "${one_walls[@]}")"
echo "  $cards cards, wall s                 $(spread "${all_walls[@]}")"
echo "  $cards cards / one card, wall        $(spread "${wall_ratios[@]}")   (aim <= 1.15)"
echo "  cpu a card, $cards cards / one card  $(spread "${cpu_ratios[@]}")   (aim <= 1.2)"
