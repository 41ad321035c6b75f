#!/usr/bin/env bash
# Two of the suite's writers on one file at the same moment, as two
# installers that meet would run them, round after round under Wine:
#
#   together.sh CASE BIN WORK [ROUNDS]
#
# CASE  append   two setuservar (HKCU\Environment taken away), each adding a
#                SET line of its own to a C:\AUTOEXEC.BAT of about 1 MB
#       store    two regtocfg, each moving a variable of its own from the
#                registry into one site environ.cfg
#       rewrite  instassist's PATH rewrite (unattended) beside a setuservar
#                that adds a SET line
# BIN   the Windows build's programs and test tools (tvx_together starts
#       the two of a round together and waits for both)
# WORK  a scratch folder of the case
# ROUNDS (default 100)
#
# Every round's variable has a name of its own, so that the file at the end
# shows every change that any round made: every line is there once, the
# file starts with what it held before (never cut), each program ended
# with 0 and printed no failure, and nothing of the writers' own (temporary
# or lock files) is left beside the file.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tvx_usage 3 "together.sh append|store|rewrite BIN_DIR WORK_DIR [ROUNDS]" "$@"

CASE=$1
BIN=$(cd "$2" && pwd)
rm -rf "$3"
mkdir -p "$3"
WORK=$(cd "$3" && pwd)
ROUNDS=${4:-100}
echo "case: $CASE, $ROUNDS rounds"

SETUSERVAR=$(winpath "$BIN/setuservar.exe")
REGTOCFG=$(winpath "$BIN/regtocfg.exe")
INSTASSIST=$(winpath "$BIN/instassist.exe")
TOGETHER="$BIN/tvx_together.exe"

# The prefix's own C: (a fault case may have pointed it elsewhere).
ln -sfn ../drive_c "$WINEPREFIX/dosdevices/c:"
C="$WINEPREFIX/drive_c"
rm -rf "$C"/AUTOEXEC.* "$C/tvxhome" "$C/app"
wine reg delete 'HKCU\Environment' /v TVXHOME /f >/dev/null 2>&1

# run_rounds --no-key|--keep-key COMMAND_LINE...: the rounds, with
# HKCU\Environment taken away or kept; $status and $out.
run_rounds() {
  local opts=()
  [ "$1" = --no-key ] && opts=(--no-key)
  wine "$TOGETHER" "${opts[@]}" "$ROUNDS" "${@:2}" >"$WORK/out" 2>&1
  status=$?
  out=$(tr -d '\r' <"$WORK/out")
}
# check_statuses: every round ran, and each program of it ended with 0.
check_statuses() {
  [ "$status" -eq 0 ] || bad run "tvx_together ended with $status"
  local n
  n=$(printf '%s\n' "$out" | grep -c '^round [0-9]*: 0 0$')
  [ "$n" -eq "$ROUNDS" ] || bad status "$((ROUNDS - n)) rounds with a status other than 0: $(printf '%s\n' "$out" | grep '^round' | grep -v ': 0 0$' | head -3)"
}
# check_said PATTERN: what the programs printed beside the round lines
# and PATTERN (their usual lines) is nothing.
check_said() {
  local said
  said=$(printf '%s\n' "$out" | grep -v -e '^round ' ${1:+-e "$1"} | head -5)
  [ -z "$said" ] || bad report "a program printed: $said"
}
# check_lines FILE BEFORE EXPECTED: FILE is BEFORE followed by the lines
# of EXPECTED (one per line, CR LF in FILE), each once, in any order.
check_lines() {
  local size
  size=$(stat -c %s "$2")
  if ! cmp -s -n "$size" "$1" "$2" || [ "$(stat -c %s "$1")" -lt "$size" ]; then
    bad integrity "$1 does not start with what it held before"
    describe "$1"
    return
  fi
  tail -c +$((size + 1)) "$1" | tr -d '\r' | sort >"$WORK/got"
  sort "$3" >"$WORK/wanted"
  if cmp -s "$WORK/got" "$WORK/wanted"; then
    pass "$(wc -l <"$3") lines added, each once"
  else
    bad integrity "the lines after the old content differ: $(diff "$WORK/wanted" "$WORK/got" | head -6 | tr '\n' ' ')"
  fi
}
# check_no_leftovers DIR: no temporary or lock file of the writers.
check_no_leftovers() {
  local left
  left=$(ls "$1" | grep -e '\.tvx-' | head -3)
  [ -z "$left" ] || bad recovery "left in $1: $left"
}

# rounds_list FORMAT: the line of each round, FORMAT taking its number twice.
rounds_list() {
  local n
  for ((n = 1; n <= ROUNDS; n++)); do printf "$1\n" "$n" "$n"; done
}

case "$CASE" in
append)
  # About 1 MB: every round copies the whole file twice.
  perl -e 'print "\@ECHO OFF\r\n"; print "REM a line of the boot script that fills it up to about one megabyte\r\n" x 14700' >"$C/AUTOEXEC.BAT"
  cp "$C/AUTOEXEC.BAT" "$WORK/before"
  run_rounds --no-key "\"$SETUSERVAR\" TVXA{n} a{n}" "\"$SETUSERVAR\" TVXB{n} b{n}"
  check_statuses
  check_said
  { rounds_list 'SET TVXA%d=a%d'; rounds_list 'SET TVXB%d=b%d'; } >"$WORK/expected"
  check_lines "$C/AUTOEXEC.BAT" "$WORK/before" "$WORK/expected"
  check_no_leftovers "$C"
  ;;
store)
  home="$C/tvxhome"
  mkdir -p "$home/config" "$home/client/instsite"
  write_config "$home/config/environ.cfg"
  # In the form that storing gives, long enough for the two loads and
  # stores of a round to overlap.
  {
    printf '[var]\r\nTVXKEEP=kept\r\n'
    for ((n = 1; n <= 2000; n++)); do printf 'TVXV%04d=a value that fills the site file\r\n' "$n"; done
  } >"$home/client/instsite/environ.cfg"
  cp "$home/client/instsite/environ.cfg" "$WORK/before"
  # The variables, in the registry: Wine hands them to the programs'
  # environment, and regtocfg deletes each once the file holds it.
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n'
    for ((n = 1; n <= ROUNDS; n++)); do printf '"TVXA%d"="a%d"\r\n"TVXB%d"="b%d"\r\n' "$n" "$n" "$n" "$n"; done
  } >"$WORK/vars.reg"
  wine regedit /s "$(winpath "$WORK/vars.reg")" >/dev/null 2>&1
  TVXHOME='C:\tvxhome' run_rounds --keep-key "\"$REGTOCFG\" TVXA{n}" "\"$REGTOCFG\" TVXB{n}"
  check_statuses
  check_said
  { rounds_list 'TVXA%d=a%d'; rounds_list 'TVXB%d=b%d'; } >"$WORK/expected"
  check_lines "$home/client/instsite/environ.cfg" "$WORK/before" "$WORK/expected"
  check_no_leftovers "$home/client/instsite"
  left=$(wine reg query 'HKCU\Environment' 2>/dev/null | tr -d '\r' | grep -c -E '^ *TVX[AB][0-9]+ ')
  [ "$left" -eq 0 ] && pass "every variable left the registry" ||
    bad integrity "$left variables are still in the registry"
  wine reg delete 'HKCU\Environment' /f >/dev/null 2>&1
  ;;
rewrite)
  mkdir -p "$C/app/procdos"
  write_autoexec "$C/AUTOEXEC.BAT" 2000
  rewritten_autoexec "$C/AUTOEXEC.BAT" >"$WORK/before"
  TVXHOME='C:\app' run_rounds --no-key "\"$INSTASSIST\" C:\\new /S" "\"$SETUSERVAR\" TVXB{n} b{n}"
  check_statuses
  # The rewrite's trace lines and its unattended window, each round.
  check_said '^found tvxhome = C:\\APP$\|^found path C:\\DOS;C:\\APP\(\\PROCDOS;C:\\APP\)*\\BIN;C:\\WIN$\|^Important Warning$\|^If you want to be able\|^  DO NOT select'
  rounds_list 'SET TVXB%d=b%d' >"$WORK/expected"
  check_lines "$C/AUTOEXEC.BAT" "$WORK/before" "$WORK/expected"
  check_no_leftovers "$C"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
rm -rf "$C"/AUTOEXEC.* "$C/tvxhome" "$C/app"
finish_case
