#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format
# makes of it with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${1:-clang-format}
files=$(find platform lib kit assistant setter migrate tests fuzz bench \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) 2>/dev/null | sort)
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
"$fmt" --dry-run --Werror $files
