#!/usr/bin/env bash
# The short run of one fuzz target that the test command makes: first every
# input of the seed folders (the corpus and the target's findings, each
# fault of which must be mended or passed over by its switch), then new
# inputs for a few seconds, from a fixed seed. New inputs and any failing one
# go to the work folder, never into the source tree. Fails when the target
# finds anything.
# Usage: smoke.sh TARGET_PROGRAM WORK_DIR SEED_DIR... (SMOKE_SECONDS, default 4)
set -euo pipefail
source "$(dirname "$0")/../scripts/usage.sh"
tvx_usage 2 "smoke.sh TARGET_PROGRAM WORK_DIR SEED_DIR..." "$@"
program=$1 work=$2
shift 2
seeds=()
for dir in "$@"; do
  [ -d "$dir" ] && seeds+=("$dir")
done
rm -rf "$work"
mkdir -p "$work/new" "$work/found"
exec "$program" -seed=1 -max_total_time="${SMOKE_SECONDS:-4}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/found/" \
  "$work/new" "${seeds[@]}"
