#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the test kernel: the desktop user's path on the system's own disk stack. The host's D-Bus
# system bus, udev, polkit and udisks2 daemons start here as on a desktop; the window, offscreen, runs
# as uid 65534 and formats a loop-device card through them, as a user formats a card in a reader.
# guest.env gives the window's user player ($player), cardwright-cli ($cli), the library folder
# ($CARDWRIGHT_LIBDIR) and the case ($case).
set -euo pipefail
. ./guest.env
export CARDWRIGHT_LIBDIR

readonly kUser=nobody
readonly kCardBytes=$((64 << 20))
# The window's texts the cases look for.
readonly kFormatQuestion=$'Do not remove the drive during formatting. \nAre you sure you want to format?'
readonly kQuestions=$'Data may be retrieved after Quick Format.\nDo you want to continue with Quick Format?\n'"$kFormatQuestion"
# The report: "Memory Card Format complete !" where the card must be put in again, else "Drive ...".
readonly kComplete="* Format complete !"
readonly kInUse="The Memory Card is in use and could not be unmounted, so it was not formatted."
readonly kRefused="This account is not allowed to format the Memory Card. Please ask your administrator."
readonly kNotReread="The Memory Card was formatted, but the system could not read its new partition table."

fail() {
  echo "FAIL: $*"
  exit 1
}

as_user() {
  setpriv --reuid="$kUser" --regid=65534 --clear-groups "$@"
}

# ---- The stack ----

# udisks2 counts a loop device as one of the system's disks unless udev says otherwise; a reader's
# card is not. Without the rule the card stays the system's.
udev_rules() { # card-rule|no-card-rule
  mount -t tmpfs tmpfs /etc/udev/rules.d
  [ "$1" = no-card-rule ] || echo 'KERNEL=="loop*", ENV{UDISKS_SYSTEM}="0"' >/etc/udev/rules.d/90-test-cards.rules
}

# What polkit answers the user for every udisks2 action: YES, NO, AUTH_ADMIN (asked, and no agent
# here to ask), or nothing (the actions' own defaults).
polkit_rule() { # result
  mount -t tmpfs tmpfs /etc/polkit-1/rules.d
  [ -n "$1" ] || return 0
  cat >/etc/polkit-1/rules.d/50-test-user.rules <<EOF
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.udisks2.") == 0 && subject.user == "$kUser") return polkit.Result.$1;
});
EOF
}

start_stack() {
  mount -t tmpfs tmpfs /media
  mkdir -p /var/lib/udisks2 2>/dev/null || mount -t tmpfs tmpfs /var/lib
  # udisks2 is started below, as a service manager would; the bus must not start a second one.
  mount -t tmpfs tmpfs /usr/share/dbus-1/system-services
  mkdir -p /run/dbus /run/udev
  dbus-daemon --system --fork --nopidfile
  /lib/systemd/systemd-udevd --daemon
  udevadm trigger --action=add
  udevadm settle
  /usr/lib/polkit-1/polkitd >/tmp/polkitd.log 2>&1 &
  /usr/libexec/udisks2/udisksd >/tmp/udisksd.log 2>&1 &
  udisksd_pid=$!
  until dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.UDisks2 2>/dev/null | grep -q "boolean true"; do
    kill -0 "$udisksd_pid" 2>/dev/null || { cat /tmp/udisksd.log; fail "udisksd ended at start"; }
    sleep 0.1
  done
  echo "stack: dbus-daemon, systemd-udevd, polkitd and udisksd $(udisksctl status >/dev/null && echo up)"
}

# ---- The card ----

# A card formatted FIRST, as one comes from a shop, in a loop device udisks2 has seen.
new_card() {
  truncate -s "$kCardBytes" /tmp/card.img
  loop=$(losetup --partscan --find --show /tmp/card.img)
  "$cli" format "$loop" --yes --label FIRST >/dev/null
  udevadm settle
  until udisksctl info -b "${loop}p1" 2>/dev/null | grep -q "IdLabel: *FIRST"; do sleep 0.1; done
  echo "card: $loop, HintSystem $(udisks_property "$loop" HintSystem)"
}

udisks_property() { # device property
  udisksctl info -b "$1" | sed -n "s/^ *$2: *//p"
}

mounted() {
  grep -q "^${loop}p1 " /proc/mounts
}

card_hash() {
  sync
  sha256sum </tmp/card.img
}

# ---- The user ----

# The user's runtime folder, where the window keeps its drive map.
user_folder() {
  mkdir -p /tmp/user
  chown "$kUser:65534" /tmp/user
  chmod 0700 /tmp/user
}

# The window as the user: SCENARIO is the player's (look, format, format-full, stop-when-held). The lines it
# prints land in /tmp/user.out; `messages` holds its messages, one per line, "|" for a line break.
play() { # scenario
  user_folder
  echo "\$ window as $kUser: $1 $loop"
  set +e
  env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/user HOME=/tmp/user \
    setpriv --reuid="$kUser" --regid=65534 --clear-groups "$player" --as-user "$1" "$loop" \
    </dev/null >/tmp/user.out 2>/tmp/user.err &
  user_pid=$!
  [ "$1" != stop-when-held ] || kill_udisks_while_held
  wait "$user_pid"
  local status=$?
  set -e
  cat /tmp/user.out
  sed 's/^/stderr: /' /tmp/user.err
  [ "$status" -eq 0 ] || { cat /tmp/user.err; fail "the window ended with $status"; }
}

# The window stops itself once the run holds the card; udisks2 is killed under it, and the run goes on.
kill_udisks_while_held() {
  until [ "$(awk '{print $3}' "/proc/$user_pid/stat" 2>/dev/null)" = T ]; do
    kill -0 "$user_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$udisksd_pid"
  wait "$udisksd_pid" 2>/dev/null || true
  echo "udisksd killed while the run holds the card"
  kill -CONT "$user_pid"
}

message() { # n (from 1)
  sed -n 's/^message: //p' /tmp/user.out | sed -n "${1}p" | tr '|' '\n'
}

expect_line() { # line
  grep -q -x -F "$1" /tmp/user.out || fail "the window did not show '$1'"
}

expect_last_message() { # pattern of its start
  local last
  last=$(sed -n 's/^message: //p' /tmp/user.out | tail -n 1 | tr '|' '\n')
  # shellcheck disable=SC2053  # a pattern
  [[ "$last" == $1* ]] || fail "the last message is '$last', not '$1'"
}

# Standard error names the D-Bus error of the call that was turned down.
expect_told() { # call error
  grep -q -F "udisks2: $1: $2: " /tmp/user.err || fail "standard error does not name $2 for $1"
}

# FULL (OverWrite) asks only the format's own question.
expect_question_then() { # pattern of the report's start
  [ "$(message 1)" = "$kFormatQuestion" ] || fail "the window did not ask the format's question first"
  expect_last_message "$1"
}

expect_questions_then() { # pattern of the report's start
  [ "$(message 1)"$'\n'"$(message 2)" = "$kQuestions" ] || fail "the window did not ask both questions first"
  expect_last_message "$1"
}

# ---- What is on the card ----

# The card as the kernel, the file system tools and udisks2 see it once the run is over.
expect_formatted() { # label
  local partition=${loop}p1
  [ -b "$partition" ] || fail "no partition device $partition after the format"
  [ "$(blkid -p -o value -s TYPE "$partition")" = vfat ] || fail "$partition holds no FAT volume"
  [ "$(blkid -p -o value -s LABEL "$partition")" = "$1" ] || fail "blkid reads another label than '$1'"
  fsck.fat -n "$partition" || fail "fsck.fat finds the volume at fault"
  "$cli" inspect "$loop" >/dev/null || fail "inspect says the card does not follow the layout rules"
}

expect_udisks_label() { # label
  until [ "$(udisks_property "${loop}p1" IdLabel)" = "$1" ]; do sleep 0.1; done
  echo "udisks2: ${loop}p1 IdLabel $1"
}

expect_untouched() { # hash
  [ "$(card_hash)" = "$1" ] || fail "the card was written"
}

mount_as_user() {
  as_user udisksctl mount -b "${loop}p1"
  mounted || fail "the user's mount is not there"
  as_user sh -c "echo 'a file the format replaces' >'$(mount_point)/old.txt'"
}

mount_point() {
  awk -v device="${loop}p1" '$1 == device {print $2}' /proc/mounts
}

# ---- The cases ----

case $case in
  mounted-idle)
    udev_rules card-rule
    polkit_rule YES
    start_stack
    new_card
    mount_as_user
    play format
    expect_questions_then "$kComplete"
    ! mounted || fail "the card is still mounted after the format"
    expect_formatted PHOTOS
    expect_udisks_label PHOTOS
    ;;
  mounted-busy)
    udev_rules card-rule
    polkit_rule YES
    start_stack
    new_card
    mount_as_user
    as_user sh -c "exec 3>'$(mount_point)/open.txt'; touch /tmp/holding; exec sleep infinity" &
    holder=$!
    until [ -e /tmp/holding ]; do sleep 0.1; done
    before=$(card_hash)
    play format
    expect_last_message "$kInUse"
    mounted || fail "the busy card was unmounted"
    expect_untouched "$before"
    kill "$holder"
    ;;
  denied)
    # The rules refuse: the check before the questions says so, and nothing is asked.
    udev_rules card-rule
    polkit_rule NO
    start_stack
    new_card
    before=$(card_hash)
    play format
    [ "$(grep -c "^message: " /tmp/user.out)" -eq 1 ] || fail "the window asked before it was refused"
    expect_last_message "$kRefused"
    expect_told OpenDevice org.freedesktop.UDisks2.Error.NotAuthorized
    expect_untouched "$before"
    ;;
  asked-without-agent | default-policy)
    # The rules want a password (AUTH_ADMIN, or with no rule the action's own default for a removable
    # disk), and no agent is here to ask: the window lists the card, asks nothing while the user looks,
    # and the run's open after the questions is refused.
    udev_rules card-rule
    if [ "$case" = asked-without-agent ]; then polkit_rule AUTH_ADMIN; else polkit_rule ""; fi
    start_stack
    new_card
    before=$(card_hash)
    play look
    expect_line "drives: 1"
    expect_line "format button: on"
    ! grep -q "^message: " /tmp/user.out || fail "looking at the card showed a message"
    ! grep -q "udisks2: " /tmp/user.err || fail "looking at the card was turned down by udisks2"
    play format
    expect_questions_then "$kRefused"
    expect_told OpenDevice org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain
    expect_untouched "$before"
    ;;
  udisks-killed)
    udev_rules card-rule
    polkit_rule YES
    start_stack
    new_card
    play stop-when-held
    kill -0 "$udisksd_pid" 2>/dev/null && fail "udisksd still runs"
    # The run, FULL (OverWrite), goes on through its own descriptor; only the re-read needs udisks2,
    # and is left undone.
    expect_question_then "$kNotReread"
    expect_told ResolveDevice org.freedesktop.DBus.Error.ServiceUnknown
    partx -u "$loop"
    expect_formatted PHOTOS
    ;;
  system-disk)
    udev_rules no-card-rule
    polkit_rule YES
    start_stack
    new_card
    [ "$(udisks_property "$loop" HintSystem)" = true ] || fail "udisks2 does not count the loop device as the system's"
    before=$(card_hash)
    play format
    expect_line "drives: 0"
    expect_untouched "$before"
    ;;
  *)
    fail "no case $case"
    ;;
esac
echo "$case: passed"
