#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The capacity check end to end on real block devices that behave like counterfeit cards: a small
# FUSE file system serves card files whose storage wraps, drops writes, fails reads or writes, or
# hides behind a cache, and a loop device over each gives the check a block device with O_DIRECT, as
# a card reader would. A card can hold a chosen request until the test lets it go, which stops a
# check at a phase without any waiting on time.
#
# Usage: fake_card_loop.sh CLI WORKDIR [TABLE]
#   verdicts  genuine, wrapping and losing cards, the words, format --check (the default)
#   faults    read errors above a point, a write that always fails, writes that fail now and then,
#             caches of 32 MiB, 256 MiB and a cache of small writes
#   kills     a check killed at each phase and put back with --restore; a card pulled during the restore
#   journals  journals cut short, changed, or of another card; the next check names a journal left
#   fit       a fake card formatted at the size it keeps: fsck, inspect, a file in its last cluster
# Skips where it cannot run: without root, a loop driver, /dev/fuse or Python's fusepy.
set -euo pipefail

cli=$1 work=$2 table=${3:-verdicts}
readonly kSectors=3862528   # a card that claims 2 GB
readonly kWrap=1310720      # ... and wraps every 640 MiB
readonly kLost=1000000      # ... or drops writes above this sector
readonly kSmall=524288      # a card of 256 MiB, small enough to read whole for its checksum
readonly kRegion=65536      # the check's flush regions and grid spacing

source "$(dirname "$0")/cli_test_helpers.sh"
skip_without_loop_devices
case $table in
  verdicts)
    cards=("genuine:$kSmall:seed=1" "wrapping:$kSectors:wrap=$kWrap" "losing:$kSectors:lost=$kLost:fill=ones") ;;
  faults)
    cards=("unreadable:$kSectors:readerr=$kLost:seed=2" "eio:$kSmall:fail=40000:seed=3" "flaky:$kSectors:flaky=400:seed=4"
           "cached32:$kSectors:lost=$kLost:cache=33554432" "cached256:$kSectors:lost=$kLost:cache=268435456"
           "smallcached:$kSectors:lost=$kLost:smallcache=8388608"
           "genuinecached:$kSmall:cache=33554432:seed=5" "genuinesmall:$kSmall:smallcache=8388608:seed=6") ;;
  kills)
    cards=("card:$kSmall:seed=7") ;;
  journals)
    cards=("card:$kSmall:seed=8" "other:$kSmall:seed=9") ;;
  fit)
    cards=("fat:1048576:wrap=327680" "exfat:250000000:wrap=83886080") ;;
  *)
    fail "unknown table $table" ;;
esac

start_work_folder
export XDG_STATE_HOME=$work/state
journals=$XDG_STATE_HOME/cardwright
checker=
loops=()
# The check in the background first, then loop devices, the file system under them, the folder.
cleanup() {
  local device
  if [ -n "$checker" ]; then
    kill -9 "$checker" 2>/dev/null || true
    # A request the card still holds would keep the check and the file system waiting.
    timeout 5 cat "$work/held" >/dev/null 2>&1 &
    timeout 5 sh -c "echo go >'$work/release'" 2>/dev/null || true
  fi
  for device in "${loops[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  stop_fake_cards
  remove_work_folder
}
trap cleanup EXIT

mkfifo "$work/held" "$work/release"
start_fake_cards "${cards[@]}" --notify "$work/held" --release "$work/release"
mnt=$cards

json_value() { # json key
  sed -n "s/^  \"$2\": \([0-9a-z\"]*\),\{0,1\}$/\1/p" <<<"$1"
}

# A loop device over card NAME, in $device. The loop driver takes a short write of its file for a
# whole one, and the file system makes a write it fails part-way short: kept to what one request of
# the file system carries, every request the card fails fails as a whole.
attach() { # name
  device=$(losetup -f --show "$mnt/$1")
  loops+=("$device")
  echo 128 >"/sys/block/${device#/dev/}/queue/max_sectors_kb"
}

# Detaches DEVICE and forgets it: the clean-up must not detach a number another test took since.
detach() { # device
  local kept=() other
  losetup -d "$1"
  for other in "${loops[@]}"; do [ "$other" = "$1" ] || kept+=("$other"); done
  loops=("${kept[@]}")
}

# Every byte of card NAME (or of its first SECTORS), as its checksum.
checksum() { # name [sectors]
  if [ $# -gt 1 ]; then
    head -c $(($2 * 512)) "$mnt/$1" | sha256sum | cut -d' ' -f1
  else
    sha256sum <"$mnt/$1" | cut -d' ' -f1
  fi
}

# Checks card NAME through a loop device; EXPECTED exit status; more arguments go to the check.
check_card() { # name expected [argument...]
  local name=$1 expected=$2
  shift 2
  attach "$name"
  run check "$device" --yes --json "$@"
  detach "$device"
  [ "$status" -eq "$expected" ] || fail "check $* of the $name card exited with $status, not $expected"
}

# The one journal in the state folder, or nothing.
journal() {
  find "$journals" -name '*.journal' 2>/dev/null | head -n 1
}

# Sends a command to the card file system.
steer() { # word...
  echo "$*" >"$mnt/control"
}

# Starts `check DEVICE` in the background, with the card holding the request `hold` describes;
# returns once the card holds it.
check_until_held() { # name hold...
  local name=$1
  shift
  steer hold "$name" "$@"
  set +e
  "$cli" check "$device" --yes >"$work/out" 2>"$work/err" </dev/null &
  checker=$!
  set -e
  read -r _ <"$work/held"
}

# Lets the held request go on ("go") or fail as a pulled card ("remove"), then waits for the check.
release_and_wait() { # word
  echo "$1" >"$work/release"
  set +e
  wait "$checker"
  status=$?
  set -e
  checker=
}

table_verdicts() {
  local before usable
  before=$(checksum genuine)
  check_card genuine 0
  [ "$(json_value "$(cat "$work/out")" verdict)" = '"genuine"' ] || fail "the genuine card was not called genuine"
  [ "$(checksum genuine)" = "$before" ] || fail "the check changed the genuine card"
  [ -z "$(journal)" ] || fail "the check left its journal behind"

  check_card wrapping 1
  [ "$(json_value "$(cat "$work/out")" moduloSectors)" = "$kWrap" ] || fail "the wrap was not found at $kWrap sectors"
  [ "$(json_value "$(cat "$work/out")" usableSectors)" = "$kWrap" ] || fail "the usable size is not $kWrap sectors"
  [ "$(json_value "$(cat "$work/out")" usableExact)" = true ] || fail "a wrap's usable size is exact"

  check_card losing 1
  usable=$(json_value "$(cat "$work/out")" usableSectors)
  [ "$usable" -le "$kLost" ] && [ $((usable + kRegion)) -ge "$kLost" ] ||
    fail "the usable size $usable is not within 32 MiB below $kLost"
  [ "$(json_value "$(cat "$work/out")" usableExact)" = false ] || fail "a loss gives a lower bound"

  # The words, and the question a terminal-less run refuses without --yes.
  attach wrapping
  run check "$device" --yes
  grep -q '^This card is fake: it claims 1.9 GB (3862528 sectors) but only the first 671.0 MB (1310720 sectors)' \
    "$work/out" || fail "the verdict in words is missing"
  grep -qF "format the card to that size (what it holds is lost): cardwright-cli format --fit $device" "$work/out" ||
    fail "the verdict does not name the command that fits the card"
  run check "$device"
  [ "$status" -eq 2 ] && grep -q 'pass --yes' "$work/err" || fail "a check without --yes and terminal went on"

  # format --check stops at a fake before anything is formatted, with the check's phases shown.
  run format "$device" --check --yes
  [ "$status" -eq 1 ] || fail "format --check of a fake exited with $status"
  grep -q 'This card is fake' "$work/out" "$work/err" || fail "format --check did not give the verdict"
  grep -q 'Nothing was formatted' "$work/out" "$work/err" || fail "format --check did not say nothing was formatted"
  grep -q 'Checking capacity: writing the flush regions' "$work/out" || fail "format --check showed no phases"

  # ... and formats a genuine card after the check, which takes --flush too.
  attach genuine
  run format "$device" --check --flush 64M --yes
  [ "$status" -eq 0 ] || fail "format --check of the genuine card exited with $status"
  grep -q '^Memory Card Format complete !$' "$work/out" || fail "no completion report after format --check"
}

table_faults() {
  local out before
  # Reads fail above a point: a verdict from what could be read, on standard output as one object.
  before=$(checksum unreadable "$kLost")
  check_card unreadable 2
  out=$(cat "$work/out")
  [ "$(json_value "$out" verdict)" = '"unreadable"' ] || fail "read errors gave no unreadable verdict: $out"
  usable=$(json_value "$out" usableSectors)
  [ "$usable" -le "$kLost" ] && [ $((usable + kRegion)) -ge "$kLost" ] || fail "usable $usable is not just below $kLost"
  [ "$(checksum unreadable "$kLost")" = "$before" ] || fail "the check changed the card with read errors"
  attach unreadable
  run check "$device" --yes
  detach "$device"
  grep -q '^The card is unreadable above sector' "$work/out" || fail "no 'unreadable above' in the words"

  # One write that always fails: unreadable, with that range, never fake; the card as it was.
  before=$(checksum eio)
  check_card eio 2
  out=$(cat "$work/out")
  [ "$(json_value "$out" verdict)" = '"unreadable"' ] || fail "a failing write gave: $out"
  grep -A3 '"failedWrites"' <<<"$out" | grep -q '"first": 38912' || fail "the failed write is not charged to its range"
  [ "$(checksum eio)" = "$before" ] || fail "the check changed the card with a failing write"

  # Writes that fail now and then are never a fake: each failure lands on its own write, tried again.
  before=$(checksum flaky)
  check_card flaky 0
  check_card flaky 0
  [ "$(checksum flaky)" = "$before" ] || fail "the check changed the flaky card"
  check_card flaky 0 --destructive
  [ "$(json_value "$(cat "$work/out")" retriedWrites)" -gt 0 ] || fail "no write of the flaky card was tried again"

  # Caches: one of 32 MiB and one of small writes hide nothing; one of 256 MiB hides the loss from the
  # default check, which says a cache could, and --flush 256M finds it.
  check_card cached32 1
  check_card smallcached 1
  check_card cached256 0
  attach cached256
  run check "$device" --yes
  detach "$device"
  grep -qF "A write cache in the card of 32 MiB or more" "$work/out" || fail "the genuine verdict says nothing of caches"
  grep -qF "cardwright-cli check --flush 256M" "$work/out" || fail "the verdict does not say how to rule a cache out"
  check_card cached256 1 --flush 256M --destructive
  for name in genuinecached genuinesmall; do
    before=$(checksum "$name")
    check_card "$name" 0
    [ "$(checksum "$name")" = "$before" ] || fail "the check changed the $name card"
  done
}

# A check killed at each phase, then put back from its journal: every byte as before.
table_kills() {
  local before phase hold j
  attach card
  before=$(checksum card)
  # hold: the request the card holds, for the check to be in that phase then. The last stamp is
  # written among the stamps and again with the top region; only the reading back reads it after that
  # (the command's look at the card before the check may read it too).
  while IFS='|' read -r phase hold; do
    check_until_held card $hold
    grep -q "Checking capacity: $phase" "$work/err" || fail "the check was not $phase when held: $(cat "$work/err")"
    kill -9 "$checker"
    release_and_wait go
    j=$(journal)
    if [ "$phase" = "reading what the card holds" ]; then
      [ -z "$j" ] || fail "a check killed before it wrote left a journal"
    else
      [ -n "$j" ] || fail "a check killed while $phase left no journal"
      [ "$(stat -c %a "$j")" = 600 ] || fail "the journal is not private"
      run check --restore "$j" --yes
      [ "$status" -eq 0 ] || fail "the restore after a kill while $phase exited with $status"
      [ -z "$(journal)" ] || fail "the restore kept the journal"
    fi
    [ "$(checksum card)" = "$before" ] || fail "the card changed after a kill while $phase and the restore"
  done <<EOF
reading what the card holds|read 40000 1
writing stamps|write any 20
writing the flush regions|write 40000 1
reading the stamps back|read $((kSmall - 1)) 1 after $((kSmall - 1)) 2
putting back what the card held|write 40000 2
EOF

  # The card pulled while the check puts it back: the restore says it could not, the journal stays,
  # and puts the card back once it is in again, under another loop device.
  check_until_held card write 40000 2
  release_and_wait remove
  [ "$status" -eq 3 ] || fail "a check whose restore failed exited with $status"
  j=$(journal)
  [ -n "$j" ] || fail "a restore that failed dropped the journal"
  grep -q "The restore could not be verified" "$work/out" || fail "the failed restore was not told"
  grep -qF "cardwright-cli check --restore $j" "$work/out" || fail "the failed restore does not say how to retry"
  steer insert card
  detach "$device"
  attach card
  run check --restore "$j" "$device" --yes
  [ "$status" -eq 0 ] || fail "the restore on the card put in again exited with $status"
  [ "$(checksum card)" = "$before" ] || fail "the card changed after it was pulled and put back"
}

table_journals() {
  local before other j
  attach card
  before=$(checksum card)
  other=$(checksum other)
  check_until_held card write 40000 1
  kill -9 "$checker"
  release_and_wait go
  j=$(journal)
  [ -n "$j" ] || fail "no journal"
  local card=$device
  cp "$j" "$work/whole.journal"

  # Cut short, changed, or another card's: refused, and nothing is written.
  head -c -1000 "$work/whole.journal" >"$work/short.journal"
  run check --restore "$work/short.journal" --yes
  [ "$status" -eq 2 ] && grep -q 'the file is cut short' "$work/err" || fail "a cut-short journal was not refused"
  cp "$work/whole.journal" "$work/changed.journal"
  printf 'X' | dd of="$work/changed.journal" bs=1 seek=100000 conv=notrunc status=none
  run check --restore "$work/changed.journal" --yes
  [ "$status" -eq 2 ] && grep -q 'its contents were changed' "$work/err" || fail "a changed journal was not refused"
  attach other
  run check --restore "$j" "$device" --yes
  [ "$status" -eq 2 ] && grep -q 'it was made for another card' "$work/err" || fail "another card's journal was taken"
  [ "$(checksum other)" = "$other" ] || fail "a refused journal changed the other card"
  run check --restore "$work/short.journal" --yes --json
  [ "$status" -eq 2 ] && [ "$(json_value "$(cat "$work/out")" restored)" = false ] ||
    fail "a refused restore printed no object: $(cat "$work/out")"

  # The next check of the card names the journal and leaves it valid: putting it back afterwards
  # still gives the card as it was before the first check.
  device=$card
  run check "$device" --yes
  [ "$status" -eq 0 ] || fail "the check with a journal left exited with $status"
  grep -qF "an interrupted capacity check of this card left what it overwrote in $j" "$work/err" ||
    fail "the check did not name the journal left"
  run check --restore "$j" --yes
  [ "$status" -eq 0 ] || fail "the restore after another check exited with $status"
  [ "$(checksum card)" = "$before" ] || fail "the card is not as it was"
}

# Fake cards formatted at the size they keep: the layout rules for that size, fsck passes, and a
# file that reaches the last cluster reads back.
table_fit() {
  local out fitted start count free
  attach fat
  run format "$device" --fit --yes --json --label FITTED
  [ "$status" -eq 0 ] || fail "format --fit exited with $status"
  fitted=$(json_value "$(cat "$work/out")" fittedSectors)
  [ "$fitted" = 327680 ] || fail "the card was fitted to $fitted sectors, not 327680"
  run inspect "$device" --json
  out=$(cat "$work/out")
  [ "$status" -eq 0 ] && [ "$(json_value "$out" fittedSectors)" = 327680 ] || fail "inspect of the fitted card: $out"
  start=$(grep -A3 '"name": "firstLba"' <<<"$out" | sed -n 's/.*"found": \([0-9]*\).*/\1/p')
  count=$(grep -A3 '"name": "sectorCount"' <<<"$out" | sed -n 's/.*"found": \([0-9]*\).*/\1/p')
  [ $((start + count)) -eq 327680 ] || fail "the partition ends at $((start + count)), not at the fitted size"
  detach "$device"
  device=$(losetup -f --show -o $((start * 512)) --sizelimit $((count * 512)) "$mnt/fat")
  loops+=("$device")
  fsck.fat -n "$device" >"$work/fsck" 2>&1 || fail "fsck.fat of the fitted card: $(cat "$work/fsck")"
  free=$(mdir -i "$device" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')
  head -c "$free" /dev/urandom >"$work/fill"
  mcopy -i "$device" "$work/fill" ::FILL
  [ "$(mdir -i "$device" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')" = 0 ] || fail "the file left room"
  mcopy -i "$device" ::FILL "$work/back"
  cmp "$work/fill" "$work/back" || fail "the file that fills the fitted card did not read back"
  detach "$device"

  attach exfat
  run format "$device" --fit --yes --json
  [ "$status" -eq 0 ] || fail "format --fit of the exFAT card exited with $status"
  fitted=$(json_value "$(cat "$work/out")" fittedSectors)
  [ $((fitted % 32768)) -eq 0 ] && [ "$fitted" -le 83886080 ] && [ "$fitted" -gt $((83886080 - kRegion - 32768)) ] ||
    fail "the exFAT card was fitted to $fitted sectors"
  run inspect "$device" --json
  out=$(cat "$work/out")
  [ "$status" -eq 0 ] && grep -q '"fileSystem": "exFAT"' <<<"$out" || fail "inspect of the fitted exFAT card: $out"
  start=$(grep -A3 '"name": "firstLba"' <<<"$out" | sed -n 's/.*"found": \([0-9]*\).*/\1/p')
  count=$(grep -A3 '"name": "sectorCount"' <<<"$out" | sed -n 's/.*"found": \([0-9]*\).*/\1/p')
  detach "$device"
  device=$(losetup -f --show -o $((start * 512)) --sizelimit $((count * 512)) "$mnt/exfat")
  loops+=("$device")
  fsck.exfat -n "$device" >"$work/fsck" 2>&1 || fail "fsck.exfat of the fitted card: $(cat "$work/fsck")"
}

"table_$table"
echo "PASS"
