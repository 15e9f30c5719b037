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
