# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the CLI test scripts; they set $cli and $work before sourcing it.

# A fresh work folder with a drive map of the test's own; on exit the folder goes, and with it the
# loop device in $loop if one is still attached.
start_work_folder() {
  rm -rf "$work"
  mkdir -p "$work"
  loop=
  trap remove_work_folder EXIT
  export CARDWRIGHT_DOSDEVICES=$work/dosdevices
}

remove_work_folder() {
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the CLI, keeping its output; the exit code lands in $status.
run() {
  set +e
  "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
  cat "$work/out" "$work/err"
}

# Ends the test as skipped, with the reason, where loop devices cannot be made: they need root and a
# loop driver (a container may have neither).
skip_without_loop_devices() {
  local reason=
  if [ "$(id -u)" -ne 0 ]; then
    reason="loop devices need root"
  elif [ ! -e /dev/loop-control ] || ! losetup -f >/dev/null 2>&1; then
    reason="no usable loop driver"
  fi
  if [ -n "$reason" ]; then
    echo "SKIP: $reason"
    exit 0
  fi
}

# Serves simulated cards (fake_card_fs.py: NAME:SECTORS[:model fields]...) as files in the folder
# $cards; skips where FUSE cannot mount here. stop_fake_cards takes them down again. A card's held
# writes wait in the folder $FAKE_CARD_CONTROL.
start_fake_cards() {
  if [ ! -c /dev/fuse ]; then
    echo "SKIP: no /dev/fuse"
    exit 0
  fi
  if ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
    echo "SKIP: Python's fusepy is not installed"
    exit 0
  fi
  cards=$work/cards
  export FAKE_CARD_CONTROL=$work/control
  mkdir -p "$cards" "$FAKE_CARD_CONTROL"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/fake_card_fs.py" "$cards" "$@" 2>"$work/fs.log" &
  fake_cards_pid=$!
  local first=${1%%:*}
  until [ -f "$cards/$first" ]; do
    if ! kill -0 "$fake_cards_pid" 2>/dev/null; then
      cat "$work/fs.log"
      # libfuse says why it could not mount (no fuse module, no right to mount): not a fault of ours.
      if grep -q '^fuse: ' "$work/fs.log"; then
        echo "SKIP: FUSE cannot mount here"
        exit 0
      fi
      fail "the card file system did not start"
    fi
    sleep 0.05
  done
}

stop_fake_cards() {
  [ -n "${fake_cards_pid:-}" ] || return 0
  if mountpoint -q "$cards"; then umount "$cards" 2>/dev/null || umount -l "$cards" || true; fi
  kill "$fake_cards_pid" 2>/dev/null || true
  wait "$fake_cards_pid" 2>/dev/null || true
  fake_cards_pid=
}

# Waits, without a time limit, until COMMAND succeeds; fails when process PID ends first. Tests wait
# for an event, never for a time: on a loaded machine the event comes late, not never (ctest's
# timeout ends a test that truly hangs).
wait_while_running() { # PID COMMAND...
  local pid=$1
  shift
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@" && return 0
      fail "process $pid ended before this held: $*"
    fi
    sleep 0.01
  done
}

# A card image of SECTORS sectors served as $held_card by held_card_fs.py, on which a run stops at
# HOLD (a sector its writes reach, or "read": its first read once it has the card open for writing)
# until release_card: it has the card in hand and cannot finish meanwhile. Skips where FUSE cannot
# be used. unhold_card takes it down (the EXIT trap must call it).
held_fs=
hold_card() { # SECTORS HOLD
  local python=/usr/bin/python3
  if [ ! -c /dev/fuse ]; then
    echo "SKIP: no /dev/fuse"
    exit 0
  fi
  if ! "$python" -c 'import fusepy' 2>/dev/null; then
    echo "SKIP: Python's fusepy is not installed"
    exit 0
  fi
  mkdir -p "$work/held" "$work/control"
  truncate -s $(($1 * 512)) "$work/card.img"
  "$python" "$(dirname "${BASH_SOURCE[0]}")/held_card_fs.py" "$work/held" "$work/card.img" "$2" "$work/control" \
    2>"$work/held-fs.log" &
  held_fs=$!
  held_card=$work/held/card.img
  until [ -f "$held_card" ]; do
    if ! kill -0 "$held_fs" 2>/dev/null; then
      held_fs=
      cat "$work/held-fs.log"
      # libfuse says why it could not mount (no fuse module, no right to mount): not a fault of ours.
      if grep -q '^fuse: ' "$work/held-fs.log"; then
        echo "SKIP: FUSE cannot mount here"
        exit 0
      fi
      fail "the held card's file system did not start"
    fi
    sleep 0.01
  done
}

# Waits until a run's write reached the held sector.
wait_until_held() { # PID-OF-THE-RUN
  wait_while_running "$1" test -e "$work/control/held"
}

release_card() { touch "$work/control/release"; }

unhold_card() {
  [ -n "$held_fs" ] || return 0
  release_card
  if mountpoint -q "$work/held"; then umount "$work/held" 2>/dev/null || umount -l "$work/held" || true; fi
  kill "$held_fs" 2>/dev/null || true
  wait "$held_fs" 2>/dev/null || true
  held_fs=
}
