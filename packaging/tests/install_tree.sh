#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An install under /usr into a folder of the test's own (DESTDIR style), checked as a user meets it:
# the command line finds its libraries with no variable naming them, the menu entries and the polkit
# action are valid and agree, and the manual page renders cleanly and names every option.
# Usage: install_tree.sh CMAKE BUILD_DIR WORKDIR GUI(ON|OFF)
set -euo pipefail

cmake=$1 build=$2 work=$3 gui=$4
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
root=$work/root
usr=$root/usr

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log"

installed=(
  bin/cardwright-cli bin/glowdial
  lib/cardwright/liblumecore.so lib/cardwright/libvantor.so lib/cardwright/libvantorretry.so
  lib/cardwright/libCardwrightJPN.so lib/cardwright/libCardwrightCHS.so lib/cardwright/libCardwrightCHT.so
  lib/udev/rules.d/70-glowdial.rules
  share/applications/glowdial.desktop share/icons/hicolor/scalable/apps/glowdial.svg
  share/man/man1/cardwright-cli.1.gz share/man/man1/glowdial.1.gz share/metainfo/org.cardwright.glowdial.metainfo.xml
  share/doc/cardwright-cli/copyright share/doc/glowdial/changelog.gz
)
if [ "$gui" = ON ]; then
  installed+=(bin/cardwright share/applications/cardwright.desktop share/icons/hicolor/256x256/apps/cardwright.png
              share/polkit-1/actions/org.cardwright.format.policy
              share/man/man1/cardwright.1.gz share/metainfo/org.cardwright.cardwright.metainfo.xml)
fi
for file in "${installed[@]}"; do
  [ -f "$usr/$file" ] || fail "/usr/$file is not installed"
done
[ -z "$(find "$root" -path '*cardwright-test*')" ] || fail "a test build of a host library is installed"

# The installed CLI with a clean environment: it must find its host libraries beside itself.
# XDG_RUNTIME_DIR only keeps the test's drive map out of the machine's /run.
card=$work/card.img
truncate -s $((131072 * 512)) "$card"
run_cli() {
  set +e
  env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/run" "$usr/bin/cardwright-cli" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  cat "$work/out" "$work/err"
}
run_cli list --card "$card"
[ "$status" -eq 0 ] || fail "cardwright-cli list exits $status from the installed tree"
grep -q -x -F "D:  $card  64.0 MB  SD" "$work/out" || fail "the installed CLI does not list the card"
# And it is the installed library that answered: without it the CLI says so.
mv "$usr/lib/cardwright/libvantor.so" "$work/"
run_cli list
[ "$status" -eq 1 ] || fail "cardwright-cli list exits $status without its host library"
grep -q -F "Required library is not installed." "$work/err" || fail "no word of the missing library"
mv "$work/libvantor.so" "$usr/lib/cardwright/"

# Menu entries: valid, their program and icon installed.
for entry in "$usr"/share/applications/*.desktop; do
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  program=$(sed -n 's/^TryExec=//p' "$entry")
  case $program in
    /*) [ -x "$root$program" ] || fail "$entry starts $program, which is not installed" ;;
    *) [ -x "$usr/bin/$program" ] || fail "$entry starts $program, which is not installed" ;;
  esac
  icon=$(sed -n 's/^Icon=//p' "$entry")
  compgen -G "$usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null || fail "no icon $icon for $entry"
done

# The polkit action: valid, and for the very program that the menu entry's administrator action hands
# to pkexec; the entry itself starts the program as the user.
if [ "$gui" = ON ]; then
  policy=$usr/share/polkit-1/actions/org.cardwright.format.policy
  xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy" || fail "the polkit action is not valid"
  annotation() {
    xmllint --xpath "string(//action[@id='org.cardwright.format']/annotate[@key='$1'])" "$policy"
  }
  [ "$(annotation org.freedesktop.policykit.exec.allow_gui)" = true ] || fail "pkexec would drop the display"
  grep -q -x -F "Exec=pkexec $(annotation org.freedesktop.policykit.exec.path)" \
    "$usr/share/applications/cardwright.desktop" || fail "the menu entry and the polkit action name different programs"
  grep -q -x -F "Exec=$(annotation org.freedesktop.policykit.exec.path)" "$usr/share/applications/cardwright.desktop" \
    || fail "the menu entry does not start the program as the user"
  [ "$(annotation org.freedesktop.policykit.exec.path)" = /usr/bin/cardwright ] || fail "the action names another path"
fi

# The manual pages render without a warning; cardwright-cli's names every command and option of --help.
for manual in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(gzip -dc "$manual" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $(basename "$manual"): $warnings"
done
page=$work/cardwright-cli.1
gzip -dc "$usr/share/man/man1/cardwright-cli.1.gz" >"$page"
"$usr/bin/cardwright-cli" --help >"$work/out"
for command in $(sed -n 's/^  cardwright-cli \([a-z][a-z]*\).*/\1/p' "$work/out"); do
  grep -q -F -- ".B cardwright\-cli $command" "$page" || fail "the manual page has no synopsis of $command"
done
for option in $(grep -o -E -- '--[a-z][a-z-]*' "$work/out" | sort -u); do
  grep -q -F -- "${option//-/\\-}" "$page" || fail "the manual page does not name $option"
done

# bash completion, as an interactive shell loads it: commands, options, format types and the map's letters.
completion=$usr/share/bash-completion/completions/cardwright-cli
[ -f "$completion" ] || fail "no bash completion installed"
mkdir -p "$work/map" && ln -s "$card" "$work/map/e:"
complete_words() { # words of the line; the last one is being completed
  CARDWRIGHT_DOSDEVICES=$work/map bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _cardwright_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort | tr '\n' ' '
}
[ "$(complete_words cardwright-cli f)" = "format " ] || fail "completion of a command: $(complete_words cardwright-cli f)"
[ "$(complete_words cardwright-cli format -t o)" = "overwrite overwrite-erase " ] ||
  fail "completion of a format type: $(complete_words cardwright-cli format -t o)"
[ "$(complete_words cardwright-cli check --f)" = "--flush " ] ||
  fail "completion of a check option: $(complete_words cardwright-cli check --f)"
[ "$(complete_words cardwright-cli check --d)" = "--destructive " ] ||
  fail "completion of --destructive: $(complete_words cardwright-cli check --d)"
[ "$(complete_words cardwright-cli format --fi)" = "--fit " ] ||
  fail "completion of --fit: $(complete_words cardwright-cli format --fi)"
[ "$(complete_words cardwright-cli speed --class U3,A)" = "U3,A1 U3,A2 " ] ||
  fail "completion of a class: $(complete_words cardwright-cli speed --class U3,A)"
[ "$(complete_words cardwright-cli inspect E)" = "E: " ] || fail "completion of a drive letter: $(complete_words cardwright-cli inspect E)"
echo "ok: install tree"
