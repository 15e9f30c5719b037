# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts.

# Runs a command with its output dropped and prints its wall time in seconds.
seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ratio() { echo "$1 / $2" | bc -l; }

# min / median / max of the arguments
spread() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f / %.3f / %.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
