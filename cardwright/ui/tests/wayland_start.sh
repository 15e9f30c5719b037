#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window on a Wayland desktop through Qt's own Wayland platform, not XWayland: in a headless
# compositor it creates its toplevel, draws a buffer into it after acknowledging the compositor's
# first configure, so the window maps, and it ends on SIGTERM without a crash or a protocol error.
# Usage: wayland_start.sh PROGRAM
#
# Where weston or Qt's Wayland plugin is missing, the run ends with a line that starts with "SKIP:"
# and status 0, except in CI (CI=true), where scripts/install-deps.sh installs both.
set -euo pipefail

program=$1
# Only a bound for a run that has gone wrong, so that it ends with its logs rather than the
# test's timeout; a working run takes a second or two.
readonly kWaitSeconds=60
readonly kSocket=cardwright-test-wayland

not_here() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 0
}

command -v weston >/dev/null || not_here "weston is not installed"

work=$(mktemp -d)
chmod 0700 "$work"
compositor="" window=""
cleanup() {
  [ -z "$window" ] || kill -KILL "$window" 2>/dev/null || true
  [ -z "$compositor" ] || { kill -TERM "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- compositor log" >&2
  cat "$work/weston.log" >&2 || true
  echo "--- window log (last lines)" >&2
  tail -n 40 "$work/window.log" >&2 || true
  exit 1
}

# The compositor's own runtime folder keeps its socket apart from any session's; it reads no
# weston.ini, and never blanks its output.
XDG_RUNTIME_DIR=$work weston --backend=headless-backend.so --socket="$kSocket" --idle-time=0 --no-config \
  >"$work/weston.log" 2>&1 </dev/null &
compositor=$!
until [ -S "$work/$kSocket" ]; do
  kill -0 "$compositor" 2>/dev/null || fail "weston ended before it opened its socket"
  [ "$SECONDS" -lt "$kWaitSeconds" ] || fail "weston opened no socket within $kWaitSeconds s"
  sleep 0.1
done

truncate -s 64M "$work/card.img"
# The client's side of the protocol goes to the log; the drive map is the test's own.
env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$kSocket" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
  CARDWRIGHT_DOSDEVICES="$work/dosdevices" "$program" --card "$work/card.img" >"$work/window.log" 2>&1 </dev/null &
window=$!

# Mapped: on the surface of an xdg toplevel, a buffer attached and committed after the surface
# acknowledged a configure.
mapped() {
  awk '
    /-> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ {
      match($0, /xdg_surface@[0-9]+/); xdg = substr($0, RSTART + 12, RLENGTH - 12)
      match($0, /wl_surface@[0-9]+\)/); surface_of[xdg] = substr($0, RSTART + 11, RLENGTH - 12)
    }
    /-> xdg_surface@[0-9]+\.get_toplevel\(/ {
      match($0, /xdg_surface@[0-9]+/); xdg = substr($0, RSTART + 12, RLENGTH - 12)
      if (xdg in surface_of) toplevel[surface_of[xdg]] = xdg
    }
    /-> xdg_surface@[0-9]+\.ack_configure\(/ {
      match($0, /xdg_surface@[0-9]+/); xdg = substr($0, RSTART + 12, RLENGTH - 12)
      if (xdg in surface_of && surface_of[xdg] in toplevel) acked[surface_of[xdg]] = 1
    }
    /-> wl_surface@[0-9]+\.attach\(wl_buffer@/ {
      match($0, /wl_surface@[0-9]+/); surface = substr($0, RSTART + 11, RLENGTH - 11)
      if (surface in acked) attached[surface] = 1
    }
    /-> wl_surface@[0-9]+\.commit\(\)/ {
      match($0, /wl_surface@[0-9]+/); surface = substr($0, RSTART + 11, RLENGTH - 11)
      if (surface in attached) { found = 1; exit }
    }
    END { exit !found }
  ' "$work/window.log"
}

until mapped; do
  if ! kill -0 "$window" 2>/dev/null; then
    set +e
    wait "$window"
    status=$?
    set -e
    window=""
    grep -q 'Could not find the Qt platform plugin "wayland"' "$work/window.log" &&
      not_here "Qt's Wayland platform plugin (qt6-wayland) is not installed"
    fail "the window ended with status $status before it mapped"
  fi
  [ "$SECONDS" -lt "$kWaitSeconds" ] || fail "the window did not map within $kWaitSeconds s of the start"
  sleep 0.1
done

kill -TERM "$window"
set +e
wait "$window"
status=$?
set -e
window=""
# 143: ended by the SIGTERM itself.
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "after SIGTERM the window's status is $status, not 0 or 143"
! grep -q -F 'wl_display@1.error(' "$work/window.log" || fail "the compositor reported a protocol error"
kill -0 "$compositor" 2>/dev/null || fail "weston ended while the window was up"
echo "ok: the window mapped on Wayland and ended on SIGTERM"
