#!/usr/bin/env bash
# The programs as shipped import no process-creation or temporary-file call
# of the system: those are what the tests' platform services
# (tvx_platform_test) make, and no program starts a child or makes a
# temporary name. Reads the import tables (objdump -p) of instassist,
# setuservar and regtocfg in the Windows build's bin/; prints each call
# that one of them imports and should not, and exits 1 when there is one.
#   imports.sh WIN32_BUILD
set -euo pipefail

source "$(dirname "$0")/../../scripts/usage.sh"
tvx_usage 1 "imports.sh WIN32_BUILD" "$@"
win=$1
objdump=i686-w64-mingw32-objdump

# The calls no program makes. WaitForSingleObject is not among them: the
# static C++ run time (winpthreads) imports it into every program.
unused='CreateProcessA CreateProcessW CreateProcessAsUserA CreateProcessAsUserW
GetExitCodeProcess GetTempFileNameA GetTempFileNameW GetTempPathA GetTempPathW
ShellExecuteA ShellExecuteW WinExec'

status=0
for p in instassist setuservar regtocfg; do
  exe=$win/bin/$p.exe
  if ! table=$("$objdump" -p "$exe"); then
    echo "imports: cannot read $exe" >&2
    status=1
    continue
  fi
  # The rows of the import tables: "<hint-rva> <ordinal> <name>".
  names=$(awk '/^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ {print $3}' <<<"$table")
  if [ -z "$names" ]; then
    echo "imports: no import table read from $exe" >&2
    status=1
  fi
  for call in $unused; do
    if grep -qx "$call" <<<"$names"; then
      echo "imports: $p.exe imports $call" >&2
      status=1
    fi
  done
done
exit $status
