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
tvx_build asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTVX_SANITIZE=ON
tvx_build_fuzz
tvx_build native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DTVX_ASAN_DIR="$build/asan" -DTVX_WIN32_DIR="$build/win32" -DTVX_WINE_DIR="$build/wine" \
  -DTVX_FUZZ_DIR="$build/fuzz"

ctest --test-dir "$build/native" -j "$jobs" --output-on-failure "$@"
