#!/usr/bin/env bash
# The benchmark command: installs what the machine lacks, builds the native
# build (g++, -O2) and the Windows build (the shipped Release programs and
# installer), starts a Wine prefix of its own under build/bench/wine, and
# prints the table of bench/README.md with the figures of this run.
# TVX_BUILD_ROOT chooses the build folder (default: build/ in the tree).
set -euo pipefail
source "$(dirname "$0")/../scripts/build.sh"

bash "$root/scripts/setup.sh"

log=$build/bench/build.log
mkdir -p "$build/bench"
{
  tvx_build_win32
  tvx_build_native
} >"$log" 2>&1 || {
  tail -50 "$log" >&2
  exit 1
}

harness=$root/scripts/wine-harness.sh
wine_dir=$build/bench/wine
trap 'bash "$harness" "$wine_dir" stop' EXIT
bash "$harness" "$wine_dir" start
bash "$root/bench/measure.sh" "$build/native" "$build/win32" "$wine_dir" "$build/bench/work"
