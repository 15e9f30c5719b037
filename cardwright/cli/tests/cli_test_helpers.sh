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
