#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the test kernel with a guest script and card images, and judges the run: the script's exit
# status, and every message of the FAT and exFAT drivers (on cards written right, they say nothing).
#
# Usage: run_kernel.sh KERNEL WORKDIR GUEST_SCRIPT [IMAGE...]
#   The images become /dev/ubda, /dev/ubdb ... (16 at most). WORKDIR is the test's own folder: the
#   guest sees it writable at the same path; GUEST_SCRIPT runs there as root, with guest.env (if the
#   caller wrote one) beside it. The kernel's messages land in WORKDIR/kernel.log, the script's output
#   in WORKDIR/guest.out; both are printed.
#
# Where the kernel cannot run (not built, or no boot on this host), the run ends with a line that
# starts with "SKIP:" and status 0 — except in CI (CI=true), where that is a failure.
set -euo pipefail

kernel=$1 work=$2 script=$3
shift 3
images=("$@")
here=$(cd "$(dirname "$0")" && pwd)
readonly kMaxDisks=16
readonly kBootSeconds=${KERNEL_TEST_TIMEOUT:-600}

not_here() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 0
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -x "$kernel" ] || not_here "no test kernel at $kernel (the kernel_build test builds it)"
[ "${#images[@]}" -le "$kMaxDisks" ] || fail "${#images[@]} images; the kernel takes $kMaxDisks disks"
# The kernel command line splits at spaces, and the guest finds its folders through it (a list
# separated by colons).
[[ "$work$here" != *[[:space:]:]* ]] || fail "paths with spaces or colons cannot reach the guest"
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -f "$work/guest.booted" "$work/guest.status" "$work/guest.out" "$work/kernel.log"
cp "$script" "$work/guest_script.sh"

arguments=(mem=384M root=/dev/root rootfstype=hostfs rootflags=/ ro "init=$here/guest_init.sh"
           "kernel_work=$work" "kernel_host=$here:$work" con=null con0=null,fd:1 ssl=null "uml_dir=$work/uml"
           umid=cardwright-test)
for i in "${!images[@]}"; do
  [ -f "${images[$i]}" ] || fail "no image ${images[$i]}"
  # A comma would start the name of a copy-on-write file.
  [[ "${images[$i]}" != *[,[:space:]]* ]] || fail "the image path ${images[$i]} holds a comma or a space"
  arguments+=("ubd$i=${images[$i]}")
done
mkdir -p "$work/uml"

set +e
timeout --kill-after=10 "$kBootSeconds" "$kernel" "${arguments[@]}" </dev/null >"$work/kernel.log" 2>&1
kernel_status=$?
set -e
rm -rf "$work/uml"

if [ ! -f "$work/guest.booted" ]; then
  cat "$work/kernel.log"
  not_here "the test kernel did not start its first process here (exit $kernel_status)"
fi
echo "--- guest script output"
cat "$work/guest.out" 2>/dev/null || true
if [ ! -f "$work/guest.status" ]; then
  echo "--- kernel messages"
  cat "$work/kernel.log"
  fail "the guest script did not finish (kernel exit $kernel_status)"
fi
# A kernel that halted has done its work; User-mode Linux's own teardown on the host can still end
# with a signal after that (an abort was seen once under load), which says nothing of the cards.
if [ "$kernel_status" != 0 ] && grep -q '^reboot: System halted' "$work/kernel.log"; then
  echo "kernel-test: the kernel halted, then its host process exited with $kernel_status"
  kernel_status=0
fi
driver_messages=$(grep -E '(^|[^a-zA-Z])(ex)?FAT-fs \(' "$work/kernel.log" || true)
status=$(cat "$work/guest.status")
if [ -n "$driver_messages" ] || [ "$status" != 0 ] || [ "$kernel_status" != 0 ]; then
  echo "--- kernel messages"
  cat "$work/kernel.log"
  [ -z "$driver_messages" ] || fail "the file system drivers report: $driver_messages"
  [ "$status" = 0 ] || fail "the guest script exited with $status"
  fail "the kernel exited with $kernel_status"
fi
echo "kernel-test: guest script passed, no file system driver messages"
