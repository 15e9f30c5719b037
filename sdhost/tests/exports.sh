#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that a host library exports exactly the given names and nothing else.
# Usage: exports.sh LIBRARY NAME...
set -euo pipefail
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exports of $library differ:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$library exports the $# names it should"
