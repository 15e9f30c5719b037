#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A long fuzzing campaign: each target in turn, one worker at low priority, for SECONDS. An input that
# breaks a rule lands in build-fuzz/findings/TARGET/ and the worker starts again, so a known fault does
# not end the campaign; seeds that already break a rule are reported and left out. The corpus each
# target grows stays in build-fuzz/campaign/TARGET/, so a later campaign goes on from it. Prints
# executions, coverage and findings (counted by the rule they broke) per target at the end.
# Usage: campaign.sh [SECONDS_PER_TARGET [TARGET...]]   (defaults: 3600, every target)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-3600}
source "$here/build_fuzzers.sh"
if [ "$#" -gt 1 ]; then targets=("${@:2}"); fi

# The rule an input breaks, or nothing when it breaks none.
broken_rule() { # program input
  { "$1" "$2" 2>&1 || true; } | grep -m 1 -oE 'broken rule: .*|SUMMARY: .*' || true
}

report=()
for target in "${targets[@]}"; do
  program=$build/fuzz/${target}_fuzz
  corpus=$build/campaign/$target
  findings=$build/findings/$target
  log=$build/campaign/$target.log
  mkdir -p "$corpus" "$findings"
  : >"$log"
  known=()
  for seed in "$here/corpus/$target"/*; do
    rule=$(broken_rule "$program" "$seed")
    if [ -n "$rule" ]; then known+=("$(basename "$seed"): $rule"); else cp "$seed" "$corpus/"; fi
  done

  echo "campaign: $target for $seconds s"
  started=$SECONDS executions=0 rounds=0
  while [ $((SECONDS - started)) -lt "$seconds" ]; do
    nice -n 10 "$program" -max_total_time=$((seconds - (SECONDS - started))) -timeout=120 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log.round" 2>&1 || true
    cat "$log.round" >>"$log"
    round=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$log.round")
    executions=$((executions + ${round:-0}))
    rounds=$((rounds + 1))
  done
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  # libFuzzer also keeps inputs that ran longer than 10 s as slow-unit-*: slow, but no finding.
  report+=("$(printf '%-20s %11s executions in %s s  %-20s %s findings, %s slow inputs' "$target" "$executions" \
              $((SECONDS - started)) "${coverage:-cov: ?}" "$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)" \
              "$(find "$findings" -type f -name 'slow-unit-*' | wc -l)")")
  for seed in "${known[@]}"; do report+=("    seed that breaks a rule: $seed"); done
  while read -r line; do report+=("    $line"); done < <(
    for finding in "$findings"/*; do
      [[ -f "$finding" && "$finding" != */slow-unit-* ]] && broken_rule "$program" "$finding"
    done | sort | uniq -c)
done

echo "campaign results (each target $seconds s, one worker):"
printf '%s\n' "${report[@]}"
