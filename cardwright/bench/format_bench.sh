#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Format operations against the system's own tools, on one target: a sparse card image, or as root a
# loop device over it (the host library then writes unbuffered, and dd is given the same flags).
#   overwrite erase: throughput as a share of dd bs=128K writing the whole card
#   flash erase: time beside blkdiscard (loop device) or fallocate --punch-hole (image)
#   quick format: time beside mkfs.fat (or mkfs.exfat above 32 GB) on the same target
#   peak memory of cardwright-cli format --type overwrite on a card and on one four times as large
# Usage: format_bench.sh BUILD_DIR [SIZE_MB]   (default 1024; the files go to $CARDWRIGHT_BENCH_DIR or /tmp)
set -euo pipefail

build=$(cd "$1" && pwd)
size_mb=${2:-1024}
dir=${CARDWRIGHT_BENCH_DIR:-/tmp}/cardwright-format-bench
bench=$build/cardwright/bench/cardwright_format_bench
cli=$build/bin/cardwright-cli
rm -rf "$dir"
mkdir -p "$dir"
loops=()
cleanup() {
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
export CARDWRIGHT_DOSDEVICES=$dir/dosdevices
export CARDWRIGHT_LIBDIR=$build/lib/cardwright

# Sets $target to a card of SIZE_MB: a loop device as root, else the image itself.
make_target() { # image size-mb
  truncate -s "${2}M" "$1"
  target=$1
  if [ "$(id -u)" -eq 0 ]; then
    target=$(losetup -f --show "$1")
    loops+=("$target")
  fi
}

source "$(dirname "$0")/bench_timing.sh"

# The figures of one benchmark run of the program: name -> real time in seconds.
bench_seconds() { # csv-file benchmark-name
  awk -F, -v name="\"$2/" 'index($1, name) == 1 { print $3 / 1000 }' "$1" | head -n 1
}

make_target "$dir/card.img" "$size_mb"
if [ -b "$target" ]; then
  dd_flags=(oflag=direct conv=fsync)
  discard=(blkdiscard "$target")
else
  dd_flags=(conv=fsync,notrunc)
  discard=(fallocate --punch-hole --keep-size --offset 0 --length "${size_mb}M" "$target")
fi
echo "target: $target (${size_mb} MB)"

fill() { dd if=/dev/zero of="$target" bs=128K count=$((size_mb * 8)) "${dd_flags[@]}" status=none; }
# One benchmark of the program; its real time in seconds.
run_bench() { # benchmark-name
  CARDWRIGHT_BENCH_TARGET=$target "$bench" --benchmark_filter="^$1/" --benchmark_format=csv >"$dir/bench.csv" \
    2>"$dir/bench.err"
  if grep -q ',true,' "$dir/bench.csv"; then
    cat "$dir/bench.csv" >&2
    exit 1
  fi
  bench_seconds "$dir/bench.csv" "$1"
}

# Each pair meets the card in the same state: the writes overwrite allocated blocks, the erases
# find a full card, the formats an erased one.
fill
dd_time=$(seconds fill)
overwrite_time=$(run_bench BM_OverwriteErase)
discard_time=$(seconds "${discard[@]}")
fill
flash_time=$(run_bench BM_FlashErase)
if [ "$size_mb" -gt 32768 ]; then mkfs=(mkfs.exfat "$target"); else mkfs=(mkfs.fat "$target"); fi
mkfs_time=$(seconds "${mkfs[@]}")
format_time=$(run_bench BM_QuickFormat)

printf 'overwrite erase   %8.3f s  %7.1f MB/s   dd bs=128K %s: %8.3f s  %7.1f MB/s   ratio %.3f\n' \
  "$overwrite_time" "$(echo "$size_mb / $overwrite_time" | bc -l)" "${dd_flags[*]}" "$dd_time" \
  "$(echo "$size_mb / $dd_time" | bc -l)" "$(echo "$dd_time / $overwrite_time" | bc -l)"
printf 'flash erase       %8.3f s   %s: %8.3f s\n' "$flash_time" "${discard[0]}" "$discard_time"
printf 'quick format      %8.3f s   %s: %8.3f s\n' "$format_time" "${mkfs[0]}" "$mkfs_time"

# Peak memory of a whole overwrite through cardwright-cli, for this card and one four times larger.
for mb in "$size_mb" $((size_mb * 4)); do
  make_target "$dir/rss-$mb.img" "$mb"
  /usr/bin/time -f %M -o "$dir/rss" "$cli" format "$target" --yes --type overwrite >/dev/null 2>&1
  rss=$(tail -n 1 "$dir/rss")
  printf 'peak RSS of an overwrite of %6d MB: %6d KB\n' "$mb" "$rss"
  rm -f "$dir/rss-$mb.img"
done
