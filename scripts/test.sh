#!/usr/bin/env bash
# The test command: installs what the machine lacks, builds the four
# configurations (Windows, sanitizers, fuzz targets, native) and runs every
# test with one CTest, which counts the native, sanitizer, fuzz and Wine
# tests together.
# TVX_BUILD_ROOT chooses the build folder (default: build/ in the tree).
set -euo pipefail
source "$(dirname "$0")/build.sh"

bash "$root/scripts/setup.sh"

tvx_build_win32
tvx_build_asan
tvx_build_fuzz
tvx_build_native

ctest --test-dir "$build/native" -j "$jobs" --output-on-failure "$@"
