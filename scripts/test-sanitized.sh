#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $SANITIZE_BUILD_DIR) and runs the whole test suite there: the first fault, leak or undefined
# operation fails its test. The host and language libraries the programs load at run time are built
# with the same options.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$top/build-asan}
"$top/scripts/install-deps.sh"
# -O1 and line tables only: the sanitizers need no more for exact reports, and the build takes far less.
BUILD_DIR=$build "$top/scripts/build.sh" -DCARDWRIGHT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks inside system libraries we do not build (fontconfig, D-Bus, ...) are theirs, not ours.
export LSAN_OPTIONS=suppressions=$top/scripts/leak-suppressions.txt:print_suppressions=0

# Tests that need a kernel of their own run under User-Mode Linux, which cannot give AddressSanitizer
# its shadow memory; they run in the plain build.
echo "test-sanitized: tests labelled 'kernel' are left out: User-Mode Linux cannot map AddressSanitizer's shadow memory"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude '^kernel$'
