#!/usr/bin/env bash
# The change reaching the shell: after setuservar stores a new value in
# HKCU\Environment, and after regtocfg deletes one, each sends one
# WM_SETTINGCHANGE "Environment" broadcast; never on the C:\AUTOEXEC.BAT
# path, never when nothing changed (the same value stored again, a store
# or a deletion the registry refused, nothing to delete, a usage error).
# The recorder window of the test tools, running while the program runs,
# counts what reached it. A hung window does not keep the program from
# ending.
#   broadcast.sh WIN32_BIN ARTIFACTS
source "$(dirname "$0")/../assistant/lib.sh"

RECORDER="$BIN/tvx_broadcast.exe"
LAUNCH_WIN=$(winpath "$LAUNCH")
REGTOCFG=$(winpath "$BIN/regtocfg.exe")
CHANGE='setting change: wParam 0 "Environment"'

clean_values() {
  local v
  for v in TVXBC TVXSITEBC; do wine reg delete 'HKCU\Environment' /v "$v" /f >/dev/null 2>&1; done
  return 0
}

# record [RECORDER_OPTIONS] -- COMMAND...: runs the command under the
# recorder; sets $out (everything printed, CR removed), $status and
# $changes (the settings changes received, one a line).
record() {
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  out=$(timeout 60 wine "$RECORDER" "${opts[@]}" -- "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  changes=$(printf '%s\n' "$out" | grep '^setting change: ' || true)
}
# expect_changes WHAT N: exactly N "Environment" broadcasts and no other.
expect_changes() {
  local want=""
  local i
  for ((i = 0; i < $2; i++)); do want+="$CHANGE"$'\n'; done
  expect_eq "$1: $2 broadcast(s)" "${want%$'\n'}" "$changes"
}

# --- setuservar on the registry path -----------------------------------------
reset_state
clean_values
record -- "$SETUSERVAR" TVXBC 'first value'
expect_eq "new value: status" 0 "$status"
expect_changes "new value" 1
expect_eq "new value: stored" "REG_SZ first value" "$(reg_entry TVXBC)"

record -- "$SETUSERVAR" TVXBC 'first value'
expect_eq "same value again: status" 0 "$status"
expect_changes "same value again" 0
expect_eq "same value again: still stored" "REG_SZ first value" "$(reg_entry TVXBC)"

record -- "$SETUSERVAR" TVXBC 'First value'
expect_changes "value differing in letter case" 1
expect_eq "value differing in letter case: stored" "REG_SZ First value" "$(reg_entry TVXBC)"

record -- "$SETUSERVAR" TVXBC 'First value, longer'
expect_changes "longer value" 1
record -- "$SETUSERVAR" TVXBC 'First value'
expect_changes "shorter value" 1

wine reg add 'HKCU\Environment' /v TVXBC /t REG_EXPAND_SZ /d 'First value' /f >/dev/null 2>&1
record -- "$SETUSERVAR" TVXBC 'First value'
expect_changes "same text, stored with another type before" 1
expect_eq "same text, another type before: now a string" "REG_SZ First value" \
  "$(reg_entry TVXBC)"

record -- "$SETUSERVAR" TVXBC ''
expect_changes "empty value" 1
record -- "$SETUSERVAR" TVXBC ''
expect_changes "empty value again" 0

long_name=$(printf 'N%.0s' $(seq 17000))
record -- "$SETUSERVAR" "$long_name" value
expect_eq "value refused by the registry: status -2" 254 "$status"
expect_changes "value refused by the registry" 0

for args in "" "TVXBC" "TVXBC a b"; do
  # shellcheck disable=SC2086
  record -- "$SETUSERVAR" $args
  expect_eq "usage ($args): status -1" 255 "$status"
  expect_changes "usage ($args)" 0
done

# --- setuservar on the C:\AUTOEXEC.BAT path -----------------------------------
reset_state
record -- "$LAUNCH_WIN" "$SETUSERVAR" TVXBC 'boot value'
expect_eq "no key: status" 0 "$status"
expect_file "no key: the SET line appended" "$C/AUTOEXEC.BAT" 'SET TVXBC=boot value\r\n'
expect_changes "no key (C:\\AUTOEXEC.BAT)" 0

# --- regtocfg -------------------------------------------------------------------
# An installation of its own: the environment chain lists the site
# directory, whose environ.cfg has the section [var] (or not, for the case
# where the file cannot take the variable).
home="$C/tvxbc"
home_win='C:\tvxbc'
make_home() {
  rm -rf "$home"
  mkdir -p "$home/config" "$home/client/instsite" "$home/client/tvxconf"
  printf '[var]\r\nTVXCONF = $TVXHOME/client/tvxconf\r\n[path]\r\nENV = $TVXHOME/client/instsite;$TVXHOME/config\r\n' \
    >"$home/config/environ.cfg"
  if [ "${1:-var}" == var ]; then
    printf '[var]\r\nTVXKEEP = kept\r\n' >"$home/client/instsite/environ.cfg"
  else
    printf '[path]\r\nDOCS = $TVXHOME/doc\r\n' >"$home/client/instsite/environ.cfg"
  fi
}
# migrate [LAUNCHER_OPTIONS]: regtocfg TVXSITEBC with TVXHOME and the
# variable in its environment, under the recorder, through the launcher.
migrate() {
  record -- "$LAUNCH_WIN" "$@" --set "TVXHOME=$home_win" --set "TVXSITEBC=Site value" \
    "$REGTOCFG" TVXSITEBC
}

make_home
clean_values
wine reg add 'HKCU\Environment' /v TVXSITEBC /d 'Site value' /f >/dev/null 2>&1
migrate --keep-key
expect_eq "deleted: status" 0 "$status"
expect_changes "deleted" 1
expect_eq "deleted: gone from the registry" "" "$(reg_entry TVXSITEBC)"
expect_contains "deleted: written to the site file" "TVXSITEBC=Site value" \
  "$(cat "$home/client/instsite/environ.cfg")"

# Nothing in the registry to delete: the removal failure, no broadcast.
make_home
migrate --keep-key
expect_contains "nothing to delete: the removal failure" "from the Registry !" "$out"
expect_changes "nothing to delete" 0

# No key HKCU\Environment at all: counted as done, but nothing changed.
make_home
migrate
expect_eq "no key: status" 0 "$status"
expect_changes "no key" 0

# The site file cannot take the variable: the registry is not touched.
make_home novar
wine reg add 'HKCU\Environment' /v TVXSITEBC /d 'Site value' /f >/dev/null 2>&1
migrate --keep-key
expect_contains "site file refused: the write failure" "in environ.cfg !" "$out"
expect_changes "site file refused" 0
expect_eq "site file refused: still in the registry" "REG_SZ Site value" \
  "$(reg_entry TVXSITEBC)"

record -- "$REGTOCFG"
expect_changes "regtocfg usage" 0

# --- a hung window ----------------------------------------------------------------
# The recorder's window answers nothing while the program runs: each
# program still ends by itself (the recorder's timeout is not reached) and
# has done its work.
clean_values
record --hang -- "$SETUSERVAR" TVXBC 'while hung'
expect_eq "hung window, setuservar: ends with status 0" 0 "$status"
expect_eq "hung window, setuservar: stored" "REG_SZ while hung" "$(reg_entry TVXBC)"
make_home
wine reg add 'HKCU\Environment' /v TVXSITEBC /d 'Site value' /f >/dev/null 2>&1
record --hang -- "$LAUNCH_WIN" --keep-key --set "TVXHOME=$home_win" --set "TVXSITEBC=Site value" \
  "$REGTOCFG" TVXSITEBC
expect_eq "hung window, regtocfg: ends with status 0" 0 "$status"
expect_eq "hung window, regtocfg: deleted" "" "$(reg_entry TVXSITEBC)"

rm -rf "$home"
clean_values
reset_state
finish
