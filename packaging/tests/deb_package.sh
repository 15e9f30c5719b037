#!/usr/bin/env bash
# cpack -G DEB from the build folder: the package holds the programs and the libraries under /usr,
# no test build, and depends on what the programs need at run time.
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

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"

packaged=(
  ./usr/bin/cardwright-cli ./usr/bin/glowdial
  ./usr/lib/cardwright/liblumecore.so ./usr/lib/cardwright/libvantor.so ./usr/lib/cardwright/libvantorretry.so
  ./usr/lib/cardwright/libCardwrightJPN.so ./usr/lib/cardwright/libCardwrightCHS.so
  ./usr/lib/cardwright/libCardwrightCHT.so
  ./usr/lib/udev/rules.d/70-glowdial.rules ./usr/share/applications/glowdial.desktop
  ./usr/share/man/man1/cardwright-cli.1.gz
)
if [ "$gui" = ON ]; then
  packaged+=(./usr/bin/cardwright ./usr/share/applications/cardwright.desktop
             ./usr/share/polkit-1/actions/org.cardwright.format.policy)
fi
for file in "${packaged[@]}"; do
  grep -q -x -F -- "$file" "$work/contents" || fail "the package lacks $file"
done
grep -v -E '^\./usr/' "$work/contents" | grep -v -x -F './' && fail "the package holds files outside /usr"
grep -q -F cardwright-test "$work/contents" && fail "the package holds a test build of a host library"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libblkid1 libhidapi-hidraw0 libqt6widgets6 qt6-qpa-plugins dosfstools exfatprogs udisks2 "pkexec | policykit-1"; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

if [ "$gui" = ON ]; then
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/polkit-1/actions/org.cardwright.format.policy \
    | grep -q -F '>/usr/bin/cardwright<' || fail "the packaged polkit action does not name /usr/bin/cardwright"
fi
echo "ok: $(basename "$deb"), Depends: $depends"
