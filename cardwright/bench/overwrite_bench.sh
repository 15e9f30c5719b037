#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The overwrite against the window and against what the device takes, on one card: a loop device with
# direct I/O over an image (the closest a machine without a card reader comes to a card; root only).
# Each round runs, one after the other on the same device:
#   window  cardwright --card DEVICE driven through its window (offscreen without a display): Option
#           set to the overwrite, Format, OK to every question; from the press to the report
#   cli     cardwright-cli format DEVICE --type overwrite --yes
#   dd      dd bs=128K oflag=direct conv=fsync over the whole card
#   fio     fio --bs=1M --iodepth=8 --direct=1 (libaio, a final fsync) over the whole card
# and prints its times and ratios; the last lines give each ratio's min / median / max over the
# rounds, and the largest event-loop gap of the window's runs with its 99.9th percentile.
# Usage: overwrite_bench.sh BUILD_DIR [SIZE_MB] [ROUNDS]   (default 1024 MB, 3 rounds; the image goes
# to $CARDWRIGHT_BENCH_DIR or /tmp)
set -euo pipefail

build=$(cd "$1" && pwd)
size_mb=${2:-1024}
rounds=${3:-3}
if [ "$(id -u)" -ne 0 ]; then
  echo "overwrite_bench: needs root for its loop device" >&2
  exit 1
fi
dir=${CARDWRIGHT_BENCH_DIR:-/tmp}/cardwright-overwrite-bench
rm -rf "$dir"
mkdir -p "$dir"
loop=
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
export CARDWRIGHT_DOSDEVICES=$dir/dosdevices
export CARDWRIGHT_LIBDIR=$build/lib/cardwright
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi

truncate -s "${size_mb}M" "$dir/card.img"
loop=$(losetup -f --show --direct-io=on "$dir/card.img")
echo "target: $loop (${size_mb} MB, direct I/O), $rounds rounds"

source "$(dirname "$0")/bench_timing.sh"
dd_fill() { dd if=/dev/zero of="$loop" bs=128K count=$((size_mb * 8)) oflag=direct conv=fsync status=none; }
fio_fill() {
  fio --name=limit --filename="$loop" --rw=write --bs=1M --iodepth=8 --direct=1 --ioengine=libaio \
    --size="${size_mb}M" --end_fsync=1 --output=/dev/null
}
cli_overwrite() { "$build/bin/cardwright-cli" format "$loop" --type overwrite --yes; }
# Sets $window_seconds, $window_gap and $window_gap_p999 from one run through the window.
window_overwrite() {
  local line
  line=$("$build/cardwright/bench/cardwright_window_overwrite_probe" --card "$loop" 2>"$dir/window.err")
  if [ -z "$line" ]; then
    cat "$dir/window.err" >&2
    echo "overwrite_bench: the window's run did not finish" >&2
    exit 1
  fi
  read -r window_seconds window_gap window_gap_p999 _ <<<"$line"
}

dd_fill  # every run overwrites blocks the image already holds
window_ratios=()
fio_ratios=()
dd_ratios=()
gaps=()
gaps_p999=()
for round in $(seq "$rounds"); do
  window_overwrite
  cli=$(seconds cli_overwrite)
  dd=$(seconds dd_fill)
  fio=$(seconds fio_fill)
  window_ratios+=("$(ratio "$window_seconds" "$cli")")
  fio_ratios+=("$(ratio "$fio" "$cli")")
  dd_ratios+=("$(ratio "$dd" "$cli")")
  gaps+=("$window_gap")
  gaps_p999+=("$window_gap_p999")
  printf 'round %d: window %.2f s  cli %.2f s (%.0f MB/s)  dd %.2f s  fio %.2f s  largest gap %s ms (p99.9 %s ms)\n' \
    "$round" "$window_seconds" "$cli" "$(ratio "$size_mb" "$cli")" "$dd" "$fio" "$window_gap" "$window_gap_p999"
done
echo "min / median / max over $rounds rounds:"
echo "  window time / cli time                  $(spread "${window_ratios[@]}")   (aim <= 1.1)"
echo "  cli speed / fio bs=1M iodepth=8 speed   $(spread "${fio_ratios[@]}")   (aim >= 0.8)"
echo "  cli speed / dd bs=128K speed            $(spread "${dd_ratios[@]}")   (aim >= 1.0)"
echo "  window's largest event-loop gap, ms     $(spread "${gaps[@]}")"
echo "  window's p99.9 event-loop gap, ms       $(spread "${gaps_p999[@]}")   (aim <= 100)"
