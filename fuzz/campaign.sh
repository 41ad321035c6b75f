#!/usr/bin/env bash
# A long fuzzing campaign: builds the fuzz targets (build/fuzz, as the test
# command does) and runs each for SECONDS (default 600), at most JOBS at a
# time (default 8), each on its growing corpus in build/fuzz/campaign/<target>
# (started from fuzz/corpus/<target>). Whatever a target finds is saved in
# fuzz/findings/<target>/. Ends with a table of executions, coverage and
# findings per target, and fails when anything was found.
# Usage: bash fuzz/campaign.sh [SECONDS] [TARGET...]
set -euo pipefail
source "$(dirname "$0")/../scripts/build.sh"
seconds=${1:-600}
shift || true
parallel=${JOBS:-8}

bash "$root/scripts/setup.sh"
jobs=$parallel
tvx_build_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build/fuzz/bin"/fuzz_*; do
    targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

work=$build/fuzz/campaign
run_one() {
  local target=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$root/fuzz/findings/$target"
  "$build/fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=4096 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/$target/" "$dir/corpus" "$root/fuzz/corpus/$target" \
    > "$dir/log" 2>&1 || true
}
export -f run_one
export seconds work root build
echo "campaign: ${#targets[@]} targets, $seconds s each, $parallel at a time; logs in $work"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

found=0
printf '%-16s %12s %8s %8s %8s %s\n' target executions cov ft corpus findings
for target in "${targets[@]}"; do
  log=$work/$target/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  corpus=$(ls "$work/$target/corpus" | wc -l)
  crashes=$(grep -c 'Test unit written to' "$log" || true)
  found=$((found + crashes))
  printf '%-16s %12s %8s %8s %8s %s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" \
    "$crashes"
done
[ "$found" -eq 0 ]
