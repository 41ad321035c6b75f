#!/usr/bin/env bash
# The test command: installs what the machine lacks, builds the three
# configurations (Windows, sanitizers, native) and runs every test with one
# CTest, which counts the native, sanitizer and Wine tests together.
# TVX_BUILD_ROOT chooses the build folder (default: build/ in the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TVX_BUILD_ROOT:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
cmake --build "$build/win32" -j "$jobs"

cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTVX_SANITIZE=ON
cmake --build "$build/asan" -j "$jobs"

cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DTVX_ASAN_DIR="$build/asan" -DTVX_WIN32_DIR="$build/win32" -DTVX_WINE_DIR="$build/wine"
cmake --build "$build/native" -j "$jobs"

ctest --test-dir "$build/native" -j "$jobs" --output-on-failure "$@"
