#!/usr/bin/env bash
# The short run of one fuzz target that the test command makes: first every
# input of its corpus, then new inputs for a few seconds, from a fixed seed.
# New inputs and any crashing one go to the work folder, never into the
# corpus of the source tree. Fails when the target finds anything.
# Usage: smoke.sh TARGET_PROGRAM CORPUS_DIR WORK_DIR [SECONDS]
set -euo pipefail
program=$1 corpus=$2 work=$3 seconds=${4:-4}
rm -rf "$work"
mkdir -p "$work/new" "$work/found"
exec "$program" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/found/" "$work/new" "$corpus"
