#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to CMake's configure step;
# CARDWRIGHT_WERROR=ON in the environment (as CI sets it) makes warnings errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
werror=()
[ -z "${CARDWRIGHT_WERROR:-}" ] || werror=(-DCARDWRIGHT_WERROR="$CARDWRIGHT_WERROR")
cmake -S "$top" -B "$build" -G Ninja "${werror[@]}" "$@"
cmake --build "$build" --parallel "$(nproc)"
