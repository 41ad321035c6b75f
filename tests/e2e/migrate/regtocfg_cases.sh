#!/usr/bin/env bash
# End-to-end cases of regtocfg.exe under Wine, run inside the harness's
# prefix (WINEPREFIX set): the real program against the real registry and
# drive C:, the registry read back with `wine reg query`, files compared
# byte for byte (CR LF on disk, CR LF on the program's standard streams).
#
#   regtocfg_cases.sh WIN32_BUILD_DIR CASE
#
# Each case is one function, and this file is the only list of them: a line
# `case_NAME() {` at the start of a line makes the CTest test
# wine.regtocfg.NAME (tests/e2e/migrate/CMakeLists.txt reads these lines).
# To add a case, write such a function below with the others; it starts with
# a clean registry (setup), builds its installation with make_home and
# checks with the expect_* helpers. Only cases are named case_*.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
tvx_usage 2 "regtocfg_cases.sh WIN32_BUILD_DIR CASE" "$@"

win32=$1
case_name=$2
drive_c="$WINEPREFIX/drive_c"
base_unix="$drive_c/tvxe2e/regtocfg"
base_win='C:\tvxe2e\regtocfg'
# The program is run from a fixed Windows path so that its name, as the
# usage text shows it, is known.
exe_win="$base_win\\bin\\regtocfg.exe"
launch_win="$base_win\\bin\\tvx_launch.exe"
home_unix="$base_unix/$case_name"
home_win="$base_win\\$case_name"
site_unix="$home_unix/client/instsite/environ.cfg"
site_win="$home_win\\client\\instsite\\environ.cfg"
work=$(mktemp -d)
fail_tag=$case_name

# run [NAME=VALUE ...] -- ARG ...: runs the program with the Unix
# environment entries given (Wine passes them on) and leaves its streams in
# $work/out and $work/err and its status in $status.
run() {
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  env -u TVXHOME "${envs[@]}" wine "$exe_win" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
# expect_stream out|err TEXT: the stream's bytes are TEXT with "\n" as CR LF.
expect_stream() {
  if ! cmp -s <(crlf "$2") "$work/$1"; then
    fail "standard $1 differs:"
    echo "--- expected"; crlf "$2" | od -c | head -20
    echo "--- got"; od -c "$work/$1" | head -20
  fi
}
# expect_file PATH BYTES: the file holds exactly BYTES.
expect_file() {
  if ! cmp -s <(printf '%s' "$2") "$1"; then
    fail "file $1 differs:"
    echo "--- expected"; printf '%s' "$2" | od -c | head -30
    echo "--- got"; od -c "$1" 2>/dev/null | head -30 || echo "(missing)"
  fi
}
# expect_no_leftovers: no temporary or lock file of the store beside the
# site file.
expect_no_leftovers() {
  local f
  for f in "$home_unix/client/instsite"/*.tvx-*; do
    [ -e "$f" ] && fail "left beside the site file: ${f##*/}"
  done
  return 0
}
# expect_site_unchanged: the site file still holds the fixture.
expect_site_unchanged() {
  cmp -s <(crlf "$SITE") "$site_unix" || fail "the site file changed"
}
expect_registry() {
  local got
  if got=$(reg_value "$1"); then
    [ "$2" != "<absent>" ] || fail "registry value $1 still there ($got)"
    [ "$2" = "<absent>" ] || [ "$got" = "$2" ] || fail "registry value $1 is '$got', expected '$2'"
  else
    [ "$2" = "<absent>" ] || fail "registry value $1 is missing, expected '$2'"
  fi
}

# The installation of the case: its config/environ.cfg (the environment
# chain lists the site directory and the config directory) and, unless
# told otherwise, a site file.
CONFIG=$'# Installation file of the test.\n[var]\nTVXCONF = $TVXHOME/client/tvxconf\nTVXLANG = english\n[path]\nENV = $TVXHOME/client/instsite;$TVXHOME/config\n'
SITE=$'# Site file of the test: comments, blank lines and a\n# conditional block that storing drops.\n\n[var]\nTVXKEEP = kept\nTVXE2E = old value   # replaced\n\n/if WINDOWS == 1\nTVXWIN = yes\n/else\nTVXWIN = no\n/endif\n[path]\nDOCS = $TVXHOME/doc ; $TVXHOME/help\n'
make_home() {
  rm -rf "$home_unix"
  mkdir -p "$home_unix/config" "$home_unix/client/instsite" "$home_unix/client/tvxconf"
  crlf "$CONFIG" >"$home_unix/config/environ.cfg"
  [ "${1:-site}" = site ] && crlf "$SITE" >"$site_unix"
  return 0
}

setup() {
  mkdir -p "$base_unix/bin"
  cp "$win32/bin/regtocfg.exe" "$base_unix/bin/" || { echo "no $win32/bin/regtocfg.exe"; exit 1; }
  [ -f "$win32/bin/tvx_launch.exe" ] && cp "$win32/bin/tvx_launch.exe" "$base_unix/bin/"
  for v in TVXHOME TVXE2E TVXNEW TVXKEEP; do reg_delete "$v"; done
}

H="TVXHOME=$home_win"
# The failure text, then the line that names the file and the reason.
FAILED_WRITE=$'\n\tFailed to write variable %s (%s) in environ.cfg !\n\n\t%s\n'

case_usage() {
  local args
  for args in "" "A B" "A B C"; do
    # shellcheck disable=SC2086
    run "$H" -- $args
    expect_status 1
    expect_stream out $'\nUsage : '"$exe_win"$' Registry_Variable_Name\n'
    expect_stream err ""
  done
}

case_replace() {
  make_home
  reg_set TVXE2E 'new #1'
  run "$H" -- TVXE2E
  expect_status 0
  expect_stream out ""
  expect_stream err ""
  expect_file "$site_unix" $'[var]\r\nTVXKEEP = kept\r\nTVXE2E=new ##1\r\nTVXWIN = yes\r\n[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
  expect_registry TVXE2E "<absent>"
  expect_no_leftovers
}

case_append() {
  make_home
  reg_set TVXNEW 'C:\data\new'
  run "$H" -- TVXNEW
  expect_status 0
  expect_stream out ""
  expect_stream err ""
  expect_file "$site_unix" $'[var]\r\nTVXKEEP = kept\r\nTVXE2E = old value   \r\nTVXWIN = yes\r\nTVXNEW=C:\\data\\new\r\n[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
  expect_registry TVXNEW "<absent>"
}

# A value with "#" goes in doubled; the next run reads it back from the
# environment files (it is no longer in the registry or the process), writes
# it again unchanged and, the registry value being gone, reports the failed
# removal with the system's wording on standard error and status 5.
case_read_back() {
  make_home
  reg_set TVXE2E 'a#b ## c#'
  run "$H" -- TVXE2E
  expect_status 0
  expect_stream err ""
  local stored=$'[var]\r\nTVXKEEP = kept\r\nTVXE2E=a##b #### c##\r\nTVXWIN = yes\r\n[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
  expect_file "$site_unix" "$stored"
  expect_registry TVXE2E "<absent>"
  run "$H" -- TVXE2E
  expect_status 5
  expect_stream out ""
  expect_file "$site_unix" "$stored"
  local err
  # (the x keeps the line ends at the end from the command substitution)
  err=$(tr -d '\r' <"$work/err"; printf x)
  err=${err%x}
  local head=$'\n\tFailed to remove variable TVXE2E (a#b ## c#) from the Registry !\n\n -> '
  if [ "${err:0:${#head}}" != "$head" ]; then
    fail "standard error does not begin with the removal failure:"; od -c "$work/err" | head
  fi
  # The system's wording as the system gives it, its own line end
  # included, then the tool's line end: one line of words and a blank line.
  local wording=${err:${#head}}
  [ "${wording: -2}" = $'\n\n' ] && wording=${wording%$'\n\n'} && [ -n "$wording" ] &&
    [ "${wording//$'\n'/}" = "$wording" ] ||
    { fail "no system wording with its own line end and ours after ' -> ':"; od -c "$work/err" | tail -5; }
}

# Without the key HKCU\Environment there is nothing to delete: success.
case_key_missing() {
  make_home
  [ -f "$base_unix/bin/tvx_launch.exe" ] || { fail "tvx_launch.exe is not built"; return; }
  env -u TVXHOME "$H" TVXE2E=fromprocess wine "$launch_win" "$exe_win" TVXE2E >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_stream out ""
  expect_stream err ""
  grep -q '^TVXE2E=fromprocess' "$site_unix" || fail "the variable is not in the site file"
}

case_home_missing() {
  make_home
  reg_set TVXE2E 'v'
  run -- TVXE2E
  expect_status 255
  expect_stream out ""
  expect_stream err $'The environment variable \'TVXHOME\' is not defined\n\n'
  expect_registry TVXE2E v
  expect_site_unchanged
}

# TVXHOME set but empty names no installation: the tool's own message,
# status 2, nothing touched.
case_home_empty() {
  make_home
  reg_set TVXE2E 'v'
  run TVXHOME= -- TVXE2E
  expect_status 2
  expect_stream out $'\n\tUnable to locate Tavrix installation (TVXHOME not defined) !\n\n'
  expect_stream err ""
  expect_registry TVXE2E v
  expect_site_unchanged
}

case_undefined() {
  make_home
  run "$H" -- TVXNOSUCH
  expect_status 3
  expect_stream out $'\n\tUnable to evaluate variable TVXNOSUCH (undefined) !\n\n'
  expect_stream err ""
  expect_site_unchanged
}

# The site file is missing: it is created empty, has no [var], so nothing
# is written and the registry keeps the value.
case_no_site_file() {
  make_home nosite
  reg_set TVXE2E 'v'
  run "$H" -- TVXE2E
  expect_status 4
  # shellcheck disable=SC2059
  printf -v want "$FAILED_WRITE" TVXE2E v "$site_win: it has no section [var]"
  expect_stream out "$want"
  expect_stream err ""
  expect_file "$site_unix" ""
  expect_registry TVXE2E v
}

case_no_site_dir() {
  make_home nosite
  rm -rf "$home_unix/client/instsite"
  reg_set TVXE2E 'v'
  run "$H" -- TVXE2E
  expect_status 4
  # shellcheck disable=SC2059
  printf -v want "$FAILED_WRITE" TVXE2E v \
    "$site_win: its lock file $site_win.tvx-lock cannot be made: No such file or directory"
  expect_stream out "$want"
  expect_registry TVXE2E v
  [ -e "$home_unix/client/instsite" ] && fail "the site directory was created"
}

# Names and values that the file could not hold as they are: refused, the
# file unchanged, the registry value kept.
case_refused() {
  make_home
  local long
  long=$(printf 'x%.0s' $(seq 300))
  local -a names=('[TVXR' '/TVXR' 'TVXR' 'TVXR' 'TVXR' 'TVXR' 'TVXR=B')
  local -a values=('v' 'v' $'a\rb' $'a\nb' $'a\x1ab' "$long" 'v')
  local i
  for i in "${!names[@]}"; do
    local name=${names[$i]} value=${values[$i]} want
    if [ "$name" = 'TVXR=B' ]; then
      # The process holds TVXR with the value "B=v": were the name "TVXR=B"
      # to find the value "v", "TVXR=B=v" would redefine TVXR. Wine's C run
      # time does not find it, so the lookup ends the run first.
      reg_delete TVXR
      run "$H" "TVXR=B=v" -- "$name"
      expect_site_unchanged
      if cmp -s <(crlf $'\n\tUnable to evaluate variable TVXR=B (undefined) !\n\n') "$work/out"; then
        expect_status 3
      else
        expect_status 4
        # shellcheck disable=SC2059
        printf -v want "$FAILED_WRITE" "$name" v "the name cannot be stored in a message file"
        cmp -s <(crlf "$want") "$work/out" || { fail "case $i ($name): standard output"; od -c "$work/out" | head -5; }
      fi
      continue
    fi
    reg_set "$name" "$value"
    run "$H" -- "$name"
    expect_status 4
    # shellcheck disable=SC2059
    printf -v want "$FAILED_WRITE" "$name" "$value" "$site_win: the definition was refused"
    cmp -s <(crlf "$want") "$work/out" || { fail "case $i ($name): standard output"; od -c "$work/out" | head -5; }
    [ -s "$work/err" ] || fail "case $i ($name): nothing reported on standard error"
    expect_site_unchanged
    reg_value "$name" >/dev/null || fail "case $i ($name): registry value gone"
    reg_delete "$name"
  done
}

# A broken site file: the loader's fatal report, status -1, nothing touched.
case_broken_site() {
  make_home
  crlf $'[var]\nTVXE2E = old\n/bogus\n' >"$site_unix"
  local before
  before=$(od -An -c "$site_unix")
  reg_set TVXE2E 'v'
  run "$H" -- TVXE2E
  expect_status 255
  expect_stream out ""
  expect_stream err "load_messages: file '$home_win\\client\\instsite\\environ.cfg', line 3: Unknown keyword : '/bogus'"$'\n\n'
  [ "$(od -An -c "$site_unix")" = "$before" ] || fail "the broken site file changed"
  expect_registry TVXE2E v
}

# A read-only site file is refused, named with the reason; a hidden and
# system one is rewritten and keeps both attributes. Whatever the file, a
# foreign file beside it that the name of an earlier version's temporary
# file holds stays.
case_attributes() {
  make_home
  printf 'not ours' >"$home_unix/client/instsite/messages.tmp"
  wine cmd /c "attrib +r $site_win" >/dev/null 2>&1
  reg_set TVXE2E 'v'
  run "$H" -- TVXE2E
  wine cmd /c "attrib -r $site_win" >/dev/null 2>&1
  expect_status 4
  local want
  # shellcheck disable=SC2059
  printf -v want "$FAILED_WRITE" TVXE2E v "$site_win: it is read-only"
  expect_stream out "$want"
  expect_site_unchanged
  expect_registry TVXE2E v

  wine cmd /c "attrib +h $site_win" >/dev/null 2>&1
  wine cmd /c "attrib +s $site_win" >/dev/null 2>&1
  run "$H" -- TVXE2E
  expect_status 0
  expect_stream out ""
  expect_registry TVXE2E "<absent>"
  local attributes
  attributes=$(wine cmd /c "attrib $site_win" 2>/dev/null | tr -d '\r')
  [[ "${attributes%%C:*}" == *S*H* ]] || fail "the stored file lost its attributes: $attributes"
  wine cmd /c "attrib -h $site_win" >/dev/null 2>&1
  wine cmd /c "attrib -s $site_win" >/dev/null 2>&1
  [ "$(cat "$home_unix/client/instsite/messages.tmp")" = "not ours" ] || fail "messages.tmp was touched"
  expect_no_leftovers
}

# --- Values and names holding "+" ------------------------------------------
# The site file must give back exactly the registry's value: each "+" of a
# value is written "++", and characters that look like a folded reference
# stay as they were, in a value or in a name.

# make_plus_home: the installation of make_home, its site file without the
# comment after TVXE2E, so that storing the file again keeps its bytes.
make_plus_home() {
  make_home
  crlf "${SITE/   # replaced/}" >"$site_unix"
}

# expect_read_back NAME VALUE SITE_BYTES: a second run finds the variable
# only in the environment files (the registry value is gone), writes the
# same file again and names the value it read in the removal failure.
expect_read_back() {
  run "$H" -- "$1"
  expect_status 5
  expect_stream out ""
  expect_file "$site_unix" "$3"
  local err head=$'\n\tFailed to remove variable '"$1 ($2)"$' from the Registry !\n\n -> '
  err=$(tr -d '\r' <"$work/err"; printf x)
  err=${err%x}
  [ "${err:0:${#head}}" = "$head" ] ||
    { fail "read back from the site file, $1 is not '$2':"; od -c "$work/err" | head; }
}

case_plus_values() {
  local -a names=(TVXE2E TVXE2E TVXE2E TVXNEW)
  local -a values=('C:\Tools\Notepad++' 'x+y' '+(0000000C)' 'a+b++c')
  local -a lines=('TVXE2E=C:\Tools\Notepad++++' 'TVXE2E=x++y' 'TVXE2E=++(0000000C)' 'TVXNEW=a++b++++c')
  local i
  for i in "${!names[@]}"; do
    local name=${names[$i]} value=${values[$i]} stored
    make_plus_home
    if [ "$name" = TVXE2E ]; then
      stored=$'[var]\r\nTVXKEEP = kept\r\n'"${lines[$i]}"$'\r\nTVXWIN = yes\r\n[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
    else
      stored=$'[var]\r\nTVXKEEP = kept\r\nTVXE2E = old value\r\nTVXWIN = yes\r\n'"${lines[$i]}"$'\r\n[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
    fi
    reg_set "$name" "$value"
    run "$H" -- "$name"
    expect_status 0
    expect_stream out ""
    expect_stream err ""
    expect_file "$site_unix" "$stored"
    expect_registry "$name" "<absent>"
    expect_read_back "$name" "$value" "$stored"
    reg_delete "$name"
  done
}

case_plus_name() {
  make_plus_home
  local name='TVX+(DEADBEEF)'
  local head=$'[var]\r\nTVXKEEP = kept\r\nTVXE2E = old value\r\nTVXWIN = yes\r\n'
  local tail=$'[path]\r\nDOCS = $TVXHOME/doc ; $TVXHOME/help\r\n'
  reg_set "$name" 'v+(DEADBEEF)'
  run "$H" -- "$name"
  expect_status 0
  expect_stream out ""
  expect_stream err ""
  expect_file "$site_unix" "$head"$'TVX+(DEADBEEF)=v++(DEADBEEF)\r\n'"$tail"
  expect_registry "$name" "<absent>"
  expect_read_back "$name" 'v+(DEADBEEF)' "$head"$'TVX+(DEADBEEF)=v++(DEADBEEF)\r\n'"$tail"
  # Moved again, the name is found in the site file and replaced in place.
  reg_set "$name" 'w+'
  run "$H" -- "$name"
  expect_status 0
  expect_stream err ""
  expect_file "$site_unix" "$head"$'TVX+(DEADBEEF)=w++\r\n'"$tail"
  expect_read_back "$name" 'w+' "$head"$'TVX+(DEADBEEF)=w++\r\n'"$tail"
  reg_delete "$name"
}

# A value beginning or ending with a blank could not come back from the
# site file as it is: refused, the file and the registry value kept.
case_blank_values() {
  make_home
  local value want
  for value in ' v' 'v ' $'v\t'; do
    reg_set TVXE2E "$value"
    run "$H" -- TVXE2E
    expect_status 4
    # shellcheck disable=SC2059
    printf -v want "$FAILED_WRITE" TVXE2E "$value" \
      "the value cannot be stored in a message file as it is"
    expect_stream out "$want"
    [ -s "$work/err" ] || fail "'$value': nothing reported on standard error"
    expect_site_unchanged
    expect_registry TVXE2E "$value"
  done
}

setup
if ! declare -F "case_$case_name" >/dev/null; then
  echo "unknown case $case_name"
  exit 2
fi
"case_$case_name"
for v in TVXE2E TVXNEW TVXR; do reg_delete "$v"; done
rm -rf "$work" "$home_unix"
[ "$failures" -eq 0 ] && echo "ok ($case_name)"
[ "$failures" -eq 0 ]
