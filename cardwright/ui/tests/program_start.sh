#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A desktop program started as Linux programs are: --help and --version print and exit without a
# display, and where no display can be opened it says so in one line and exits 1 (no abort, no core).
# Usage: program_start.sh PROGRAM NAME VERSION
set -euo pipefail

program=$1 name=$2 version=$3
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the program with the display the arguments name (none by default) and no Qt platform chosen.
start() { # DISPLAY-or-empty arguments...
  local display=(-u DISPLAY)
  [ -z "$1" ] || display=("DISPLAY=$1")
  shift
  set +e
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${display[@]}" "$program" "$@" >"$out" 2>"$err" </dev/null
  status=$?
  set -e
}

for option in --help -h; do
  start "" "$option"
  [ "$status" -eq 0 ] || fail "$option exits $status: $(cat "$err")"
  grep -q "^Usage: $name" "$out" || fail "$option prints no usage: $(cat "$out")"
  [ ! -s "$err" ] || fail "$option writes to standard error: $(cat "$err")"
done
for option in --version -V; do
  start "" "$option"
  [ "$status" -eq 0 ] || fail "$option exits $status"
  [ "$(cat "$out")" = "$name $version" ] || fail "$option prints '$(cat "$out")'"
done

# No display at all, and one that names an X server that is not there.
for display in "" ":97"; do
  start "$display"
  [ "$status" -eq 1 ] || fail "without a display (DISPLAY='$display') the exit code is $status: $(cat "$err")"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "more than one line on standard error: $(cat "$err")"
  grep -q "^$name: cannot open a display: " "$err" || fail "the line does not say what failed: $(cat "$err")"
done
echo "ok: $name"
