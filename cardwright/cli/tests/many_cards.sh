#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several cards in one format command: each card is its own run, a card that fails or is refused ends
# only its own, the table and the exit status tell each, every volume gets a serial of its own, and
# Ctrl-C stops every run with what each wrote. Loop devices over images the test makes; simulated cards
# (FUSE) fail or hold chosen writes.
# Usage: many_cards.sh CLI WORKDIR CASE
set -euo pipefail

cli=$1 work=$2 case_name=$3
source "$(dirname "$0")/cli_test_helpers.sh"
start_work_folder
# A check keeps what a card holds in a journal in the user's state folder: the test's own.
export XDG_STATE_HOME=$work/state

holders=() loops=()
clean_up() {
  local pid i
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ -n "${FAKE_CARD_CONTROL:-}" ] && for card in "${FAKE_CARD_CONTROL:-}"/*.held; do
    [ -e "$card" ] && touch "${card%.held}.release"
  done
  # The last first: a partition's loop device holds the card's.
  for ((i = ${#loops[@]} - 1; i >= 0; i--)); do losetup -d "${loops[i]}" 2>/dev/null || true; done
  stop_fake_cards
  remove_work_folder
}
trap clean_up EXIT

readonly kSectors=131072  # 64 MiB: a FAT16 card

expect_status() { [ "$status" -eq "$1" ] || fail "exit $status, expected $1: $(cat "$work/err")"; }
digest() { md5sum <"$1" | cut -d' ' -f1; }

# A loop device over a new image (or over FILE), in $device and kept in $loops for the clean-up; not in a
# command substitution, whose subshell would keep its $loops to itself.
new_loop() { # name [losetup options...]
  local img=$work/$1.img
  shift
  truncate -s $((kSectors * 512)) "$img"
  attach "$img" "$@"
}
attach() { # file [losetup options...]
  device=$(losetup -f --show "$@")
  loops+=("$device")
}

# The end event of DEVICE in the JSON lines of the last run, as "result|status|serial|message".
ended() { # device
  jq -r --arg d "$1" \
    'select(.event == "end" and .device == $d) | "\(.result)|\(.status)|\(.serial)|\(.message | split("\n")[0])"' \
    "$work/out"
}
# True when the batch has told COUNT stops passed on: counted anew at every call.
stops_told() { # count
  [ "$(grep -c '"event":"stop"' "$work/out")" -eq "$1" ]
}
expect_end() { # device result status message-part
  local end
  end=$(ended "$1")
  case $end in
    "$2|$3|"*"$4"*) ;;
    *) fail "$1 ended '$end', expected $2, status $3 and a message with '$4'" ;;
  esac
}
# Every card formatted: fsck finds its file system clean, and no two share a serial.
expect_formatted() { # devices...
  local device
  for device in "$@"; do
    expect_end "$device" formatted 0 "Format complete"
    fsck_partition "$device"
  done
  local serials
  serials=$(for device in "$@"; do ended "$device" | cut -d'|' -f3; done)
  [ "$(sort -u <<<"$serials" | grep -c .)" -eq "$#" ] || fail "serials repeat or are missing: $serials"
}
# fsck of the card's one partition, read through an offset loop device of its own.
fsck_partition() { # device
  local start part
  start=$(sfdisk -d "$1" | sed -n 's/.*start= *\([0-9]*\).*/\1/p' | head -1)
  attach "$1" -r -o $((start * 512))
  fsck.fat -n "$device" >"$work/fsck" 2>&1 || fail "fsck finds faults on $1: $(cat "$work/fsck")"
}

case $case_name in
  quick|overwrite)
    # Four cards at once (three at a time with overwrite, so one waits for a free place).
    skip_without_loop_devices
    devices=()
    for n in 1 2 3 4; do
      new_loop "card$n" --direct-io=on
      devices+=("$device")
    done
    jobs=()
    [ "$case_name" = overwrite ] && jobs=(--jobs 3)
    run format --yes --json --type "$case_name" "${jobs[@]}" "${devices[@]}"
    expect_status 0
    expect_formatted "${devices[@]}"
    jq -e 'select(.event == "summary") | .cards == 4 and .results.formatted == 4 and .exitStatus == 0' "$work/out" \
      >/dev/null || fail "the summary does not count four formatted cards"
    # The same in words: a line per card in the table.
    run format --yes "${devices[@]}"
    expect_status 0
    for device in "${devices[@]}"; do
      grep -q -E "^[D-Z]: $device +formatted +[0-9]+:[0-9]{2} +[0-9A-F]{4}-[0-9A-F]{4} +.*Format complete !$" \
        "$work/out" || fail "the table has no line for $device"
    done
    ;;
  one-fails-one-busy-one-protected)
    # Two good cards beside one whose writes fail, one another program holds and one write-protected:
    # the good ones are formatted, each other one says why it was not, and the exit status is theirs.
    skip_without_loop_devices
    start_fake_cards "failing:$kSectors:fail-after=20"
    new_loop good1 --direct-io=on && good1=$device
    new_loop good2 --direct-io=on && good2=$device
    attach "$cards/failing" --direct-io=on && failing=$device
    new_loop busy && busy=$device
    new_loop protected -r && protected=$device
    perl -MFcntl -e 'sysopen(my $disk, $ARGV[0], O_RDONLY | O_EXCL) or die "$!\n"; $| = 1; print "held\n"; sleep 300' \
      "$busy" >"$work/held" &
    holders+=($!)
    wait_while_running "${holders[0]}" grep -q held "$work/held"
    before_busy=$(digest "$work/busy.img")
    before_protected=$(digest "$work/protected.img")
    run format --yes --json --type overwrite "$good1" "$failing" "$busy" "$protected" "$good2"
    expect_status 1
    expect_formatted "$good1" "$good2"
    expect_end "$failing" "not formatted" 1 "Could not format the Memory Card."
    expect_end "$busy" "not formatted" 1 "The Memory Card is used by another application."
    expect_end "$protected" "not formatted" 1 "The Memory Card is write-protected."
    [ "$(digest "$work/busy.img")" = "$before_busy" ] || fail "the busy card was written"
    [ "$(digest "$work/protected.img")" = "$before_protected" ] || fail "the write-protected card was written"
    jq -e 'select(.event == "summary") | .results.formatted == 2 and .results."not formatted" == 3 and .exitStatus == 1' \
      "$work/out" \
      >/dev/null || fail "the summary is wrong"
    ;;
  ctrl-c-stops-all)
    # Three runs held in their overwrite and a fourth waiting for a place: one Ctrl-C stops them all.
    # Each held run says how far it wrote; the waiting card was never started and is untouched.
    start_fake_cards "c1:$kSectors:hold=100000" "c2:$kSectors:hold=100000" "c3:$kSectors:hold=100000"
    truncate -s $((kSectors * 512)) "$work/waiting.img"
    before=$(digest "$work/waiting.img")
    "$cli" format --yes --json --type overwrite --jobs 3 "$cards/c1" "$cards/c2" "$cards/c3" "$work/waiting.img" \
      >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    for card in c1 c2 c3; do wait_while_running "$pid" test -f "$FAKE_CARD_CONTROL/$card.held"; done
    kill -INT "$pid"
    # Once the batch has passed the stop on, each run has it before it can write again.
    wait_while_running "$pid" stops_told 3
    for card in c1 c2 c3; do touch "$FAKE_CARD_CONTROL/$card.release"; done
    set +e
    wait "$pid"
    status=$?
    set -e
    expect_status 130
    for card in c1 c2 c3; do
      expect_end "$cards/$card" stopped 130 "stopped by Ctrl-C: OverWrite ERASE overwrote the Memory Card"
    done
    expect_end "$work/waiting.img" "not started" 130 "stopped by Ctrl-C: Nothing was written"
    [ "$(digest "$work/waiting.img")" = "$before" ] || fail "the card that was not started was written"
    ;;
  refusals)
    # A batch that names a card twice, or a target that is no card, formats none of them.
    truncate -s $((kSectors * 512)) "$work/a.img" "$work/b.img"
    before=$(digest "$work/a.img")
    ln -s "$work/a.img" "$work/same.img"
    run format --yes "$work/a.img" "$work/b.img" "$work/same.img"
    expect_status 2
    grep -q "^cardwright-cli: $work/same.img is the same card as" "$work/err" || fail "the repeated card is not named"
    run format --yes "$work/a.img" "$work/none.img"
    expect_status 2
    [ "$(digest "$work/a.img")" = "$before" ] || fail "a refused batch wrote a card"
    run format "$work/a.img" "$work/b.img"
    expect_status 1
    grep -q "pass --yes" "$work/err" || fail "a batch without --yes and terminal went on"
    [ "$(digest "$work/a.img")" = "$before" ] || fail "an unconfirmed batch wrote a card"
    ;;
  check-several)
    # The capacity check of a genuine card, a fake whose addresses wrap and a write-protected card at
    # once: each gets its own verdict, and the exit status is the worst of them.
    skip_without_loop_devices
    start_fake_cards "wrapping:3862528:wrap=1310720"
    new_loop genuine --direct-io=on && genuine=$device
    attach "$cards/wrapping" --direct-io=on && fake=$device
    new_loop protected -r && protected=$device
    before=$(md5sum <"$work/genuine.img")
    run check --yes --json "$genuine" "$fake" "$protected"
    expect_status 2
    expect_end "$genuine" genuine 0 "131072 of 131072 sectors usable"
    expect_end "$fake" fake 1 "1310720 of 3862528 sectors usable"
    expect_end "$protected" "no verdict" 2 "write-protected"
    jq -s -e 'map(select(.event == "end" and .result == "fake"))[0].outcome.moduloSectors == 1310720' "$work/out" \
      >/dev/null ||
      fail "the fake card's outcome does not give the wrap"
    [ "$(md5sum <"$work/genuine.img")" = "$before" ] || fail "the check did not put back what the genuine card held"
    ;;
  all-asks-naming-each-drive)
    # --all on a terminal names every drive of the list, the --card ones among them, in one question;
    # "no" leaves every card as it was.
    truncate -s $((kSectors * 512)) "$work/a.img" "$work/b.img"
    before=$(cat "$work/a.img" "$work/b.img" | md5sum)
    set +e
    script -q -e -c "$cli format --all --card $work/a.img --card $work/b.img" /dev/null <<<n >"$work/out" 2>"$work/err"
    status=$?
    set -e
    expect_status 1
    grep -q "cards to format:" "$work/out" || fail "no question names the cards: $(cat "$work/out")"
    for img in a b; do
      grep -q -E "^  [D-Z]: $work/$img.img, 67,108,864 bytes" "$work/out" || fail "the question does not name $img.img"
    done
    grep -q -F "[y/N]" "$work/out" || fail "the format's own question was not asked"
    [ "$(cat "$work/a.img" "$work/b.img" | md5sum)" = "$before" ] || fail "a declined batch wrote a card"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS"
