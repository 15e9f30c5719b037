#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzzing regression check CI runs: each target over its saved corpus, then SECONDS more of
# fuzzing (30 by default). New inputs go to a scratch folder, not into the repository; an input that
# breaks a target is kept under build-fuzz/findings/TARGET/ and fails the run.
# Usage: regression.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-30}
source "$here/build_fuzzers.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  findings=$build/findings/$target
  mkdir -p "$scratch/$target" "$findings"
  echo "fuzz $target: the corpus, then $seconds s"
  if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=120 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$scratch/$target" "$here/corpus/$target" \
       >"$scratch/$target.log" 2>&1; then
    tail -n 40 "$scratch/$target.log"
    failed+=("$target")
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$scratch/$target.log" || true
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: a rule broke in ${failed[*]}; the inputs are in $build/findings/"
  exit 1
fi
echo "fuzz: every target held its rules"
