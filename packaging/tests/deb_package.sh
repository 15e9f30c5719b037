#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cpack -G DEB from the build folder: three packages, each with the files it owns under /usr, no test
# build, the dependencies its programs need (and no Qt for the command line), and no lintian error or
# warning; the AppStream data of both windows validates; a second run makes the same bytes.
# Usage: deb_package.sh CPACK BUILD_DIR WORKDIR GUI(ON|OFF)
set -euo pipefail

cpack=$1 build=$2 work=$3 gui=$4
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb() { echo "$work/$1_${version}_$arch.deb"; }
packages=(cardwright-cli glowdial)
[ "$gui" = ON ] && packages+=(cardwright)
for package in "${packages[@]}"; do
  [ -f "$(deb "$package")" ] || fail "cpack made no $(basename "$(deb "$package")"): $(ls "$work")"
done

# Reproducible: every time in the packages is SOURCE_DATE_EPOCH's (by default the last commit's), so a
# second run over the same build gives the same bytes.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" >"$work/cpack-again.log" 2>&1 ||
  { cat "$work/cpack-again.log"; fail "cpack, second run"; }
for package in "${packages[@]}"; do
  cmp "$(deb "$package")" "$work/again/$(basename "$(deb "$package")")" || fail "$package differs between two runs"
done

contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}'; }
owns() { # package file...
  local package=$1 file
  shift
  for file in "$@"; do
    contents "$package" | grep -q -x -F -- "$file" || fail "$package lacks $file"
  done
}
owns cardwright-cli ./usr/bin/cardwright-cli ./usr/lib/cardwright/liblumecore.so ./usr/lib/cardwright/libvantor.so \
  ./usr/lib/cardwright/libvantorretry.so ./usr/share/man/man1/cardwright-cli.1.gz \
  ./usr/share/bash-completion/completions/cardwright-cli ./usr/share/doc/cardwright-cli/copyright
owns glowdial ./usr/bin/glowdial ./usr/lib/udev/rules.d/70-glowdial.rules ./usr/share/applications/glowdial.desktop \
  ./usr/share/man/man1/glowdial.1.gz ./usr/share/metainfo/org.cardwright.glowdial.metainfo.xml \
  ./usr/share/doc/glowdial/changelog.gz
if [ "$gui" = ON ]; then
  owns cardwright ./usr/bin/cardwright ./usr/lib/cardwright/libCardwrightJPN.so \
    ./usr/share/applications/cardwright.desktop ./usr/share/polkit-1/actions/org.cardwright.format.policy \
    ./usr/share/man/man1/cardwright.1.gz ./usr/share/metainfo/org.cardwright.cardwright.metainfo.xml
  dpkg-deb --fsys-tarfile "$(deb cardwright)" | tar -xO ./usr/share/polkit-1/actions/org.cardwright.format.policy \
    | grep -q -F '>/usr/bin/cardwright<' || fail "the packaged polkit action does not name /usr/bin/cardwright"
fi
for package in "${packages[@]}"; do
  contents "$package" | grep -v -E '^\./usr/' | grep -v -x -F './' && fail "$package holds files outside /usr"
  contents "$package" | grep -q -F cardwright-test && fail "$package holds a test build of a host library"
  [ -z "$(dpkg-deb -f "$(deb "$package")" Maintainer | grep -v -E '^[^<]+ <[^@ ]+@[^> ]+>$')" ] ||
    fail "$package has no maintainer address"
done

# Each package depends on what its programs need; the command line on no part of Qt.
needs() { # package needed...
  local package=$1 depends needed
  depends=$(dpkg-deb -f "$(deb "$package")" Depends)
  shift
  for needed in "$@"; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "$package: Depends lacks $needed: $depends"
  done
}
needs cardwright-cli libc6 libblkid1
dpkg-deb -f "$(deb cardwright-cli)" Depends Recommends | grep -q -i qt && fail "cardwright-cli depends on or recommends Qt"
# The label is the program's own write: no outside label tool is needed.
dpkg-deb -f "$(deb cardwright-cli)" Depends | grep -q -E 'mtools|dosfstools|exfatprogs' &&
  fail "cardwright-cli depends on an outside label tool"
needs glowdial libhidapi-hidraw0 libqt6widgets6 qt6-qpa-plugins
[ "$gui" = ON ] && needs cardwright libqt6widgets6 libqt6dbus6 qt6-qpa-plugins udisks2 "pkexec | policykit-1" "cardwright-cli (= $version)"
# The window runs natively on a Wayland desktop where Qt's Wayland platform is installed.
if [ "$gui" = ON ]; then
  recommends=$(dpkg-deb -f "$(deb cardwright)" Recommends)
  [[ ", $recommends," == *", qt6-wayland"[\ ,]* ]] || fail "cardwright: Recommends lacks qt6-wayland: $recommends"
fi

# Glowdial's package has udev read its rule on install; no package calls ldconfig for its private libraries.
dpkg-deb --ctrl-tarfile "$(deb glowdial)" | tar -xO ./postinst | grep -q "udevadm control --reload-rules" ||
  fail "glowdial's postinst does not reload the udev rules"
for package in "${packages[@]}"; do
  dpkg-deb --ctrl-tarfile "$(deb "$package")" | tar -t | grep -q -x -E '\./post(inst|rm)' || continue
  dpkg-deb --ctrl-tarfile "$(deb "$package")" | tar -xO --wildcards './post*' | grep -q ldconfig &&
    fail "$package calls ldconfig"
done

# The AppStream data of both windows.
for package in glowdial cardwright; do
  [ "$package" = cardwright ] && [ "$gui" != ON ] && continue
  dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -x -C "$work" --wildcards './usr/share/metainfo/*'
done
for metainfo in "$work"/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
  grep -q -E '^[EWIP]:' "$work/appstream.log" && fail "appstreamcli validate: $(cat "$work/appstream.log")"
done

# lintian: no error and no warning on any of the packages.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi
debs=()
for package in "${packages[@]}"; do debs+=("$(deb "$package")"); done
set +e
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "lintian exits $status: $(cat "$work/lintian.log")"
echo "ok: ${packages[*]}"
