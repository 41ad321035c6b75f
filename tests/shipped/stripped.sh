#!/usr/bin/env bash
# The programs as shipped: in the Windows build's bin/, instassist,
# setuservar and regtocfg carry no symbol table and no debugging sections,
# and the sample installer carries exactly these files. Prints "NAME BYTES"
# for each program and for the installer; exits 1 when a check fails.
#   stripped.sh WIN32_BUILD SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/usage.sh"
tvx_usage 2 "stripped.sh WIN32_BUILD SCRATCH_DIR" "$@"

win=$1
scratch=$2
objdump=i686-w64-mingw32-objdump
installer=$win/installer/tavrix-package.exe

rm -rf "$scratch"
mkdir -p "$scratch"
if ! 7z x -y -o"$scratch/installer" "$installer" >"$scratch/7z.log" 2>&1; then
  echo "shipped: cannot open $installer" >&2
  cat "$scratch/7z.log" >&2
  exit 1
fi

status=0
for p in regtocfg setuservar instassist; do
  exe=$win/bin/$p.exe
  if "$objdump" -f "$exe" | grep -Eq 'HAS_SYMS|HAS_DEBUG' || "$objdump" -h "$exe" | grep -q DEBUGGING; then
    echo "shipped: $exe carries symbols or debugging sections" >&2
    status=1
  fi
  packed=$(find "$scratch/installer" -name "$p.exe")
  if [ -z "$packed" ] || ! cmp -s "$exe" "$packed"; then
    echo "shipped: the installer does not carry $exe as it is" >&2
    status=1
  fi
  echo "$p $(stat -c %s "$exe")"
done
echo "installer $(stat -c %s "$installer")"
exit $status
