#!/usr/bin/env bash
# A long fuzzing campaign: each target in turn, one worker at low priority, until it has run RUNS
# inputs or for at most SECONDS. The corpus each target grows stays in build-fuzz/campaign/TARGET/
# (so a later campaign goes on from it); inputs that break a rule land in build-fuzz/findings/TARGET/.
# Prints executions, coverage and findings per target at the end.
# Usage: campaign.sh [SECONDS_PER_TARGET [RUNS [TARGET...]]]   (defaults: 3600, 10000000, every target)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-3600}
runs=${2:-10000000}
source "$here/build_fuzzers.sh"
if [ "$#" -gt 2 ]; then targets=("${@:3}"); fi

report=()
for target in "${targets[@]}"; do
  corpus=$build/campaign/$target
  findings=$build/findings/$target
  log=$build/campaign/$target.log
  mkdir -p "$corpus" "$findings"
  echo "campaign: $target for up to $seconds s or $runs inputs"
  set +e
  nice -n 19 "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -runs="$runs" -timeout=120 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$here/corpus/$target" \
    >"$log" 2>&1
  set -e
  executions=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$log")
  rate=$(awk '/^stat::average_exec_per_sec/ { print $2 }' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  found=$(find "$findings" -type f | wc -l)
  report+=("$(printf '%-20s %10s executions %7s/s  %-20s %s findings' "$target" "${executions:-?}" "${rate:-?}" \
              "${coverage:-cov: ?}" "$found")")
done

echo "campaign results (each target up to $seconds s or $runs inputs):"
printf '%s\n' "${report[@]}"
