#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format
# makes of it with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${1:-clang-format}
dirs=()
for d in platform lib kit win assistant setter migrate tests fuzz bench; do
  [ -d "$d" ] && dirs+=("$d")
done
files=$(find "${dirs[@]}" \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sort)
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
"$fmt" --dry-run --Werror $files
