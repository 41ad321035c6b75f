#!/usr/bin/env bash
# The programs under Wine on other code pages than the harness's: every
# user's text (names, values, directories beyond ASCII) survives as the
# platform keeps it, or is refused with the program's failure text; never
# replaced by "?" or a look-alike. Each case runs in one Unix locale, from
# which Wine takes its ANSI and OEM code pages, and checks them first.
# Values are set and read back through the wide calls (`wine reg add`,
# tvx_wide), arguments pass through the wide launcher, and files written
# in a code page are compared byte for byte (iconv gives the bytes).
#
#   codepages.sh BIN_DIR ARTIFACTS_DIR CASE
#
# PROGRAMS_BIN=DIR takes the three programs from another build (the tools
# stay those of BIN_DIR), to see the cases fail on an earlier build.
source "$(dirname "$0")/../../scripts/usage.sh"
tvx_usage 3 "codepages.sh WIN32_BIN_DIR ARTIFACTS_DIR CASE" "$@"
source "$(dirname "$0")/../assistant/lib.sh"
case_name=$3
PBIN=${PROGRAMS_BIN:-$BIN}
INSTASSIST=$(winpath "$PBIN/instassist.exe")
SETUSERVAR=$(winpath "$PBIN/setuservar.exe")
REGTOCFG=$(winpath "$PBIN/regtocfg.exe")
WIDE="$BIN/tvx_wide.exe"
BAT="$C/AUTOEXEC.BAT"
CP="$C/cp"

# in_locale LOCALE "ACP OEMCP": the case's locale; ends the case at once
# when Wine does not take the code pages from it.
in_locale() {
  export LANG=$1 LC_ALL=$1
  local got
  got=$(wine "$WIDE" cp 2>/dev/null | tr -d '\r')
  echo "locale $1: code pages $got"
  if [ "$got" != "$2" ]; then
    fail "locale $1 gives code pages '$got', not '$2' (is the locale generated?)"
    finish
    exit 1
  fi
}
# in_page CODEPAGE TEXT: the bytes of TEXT (UTF-8 here) in the code page.
in_page() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1"; }
# expect_bytes WHAT FILE EXPECTED_BYTES_FILE
expect_bytes() {
  if cmp -s "$3" "$2"; then
    pass "$1"
  else
    fail "$1"
    echo "--- expected:"; od -c "$3" | head -20
    echo "--- actual:"; od -c "$2" 2>/dev/null | head -20 || echo "(no file)"
  fi
}
reg_wide() { wine "$WIDE" reg "$1" 2>/dev/null | tr -d '\r'; }
# expect_reg WHAT NAME VALUE|<absent>
expect_reg() {
  local got
  if got=$(reg_wide "$2"); then
    expect_eq "$1" "$3" "$got"
  else
    expect_eq "$1" "$3" "<absent>"
  fi
}
# run KEY PROGRAM ARGS...: through the wide launcher, which takes
# HKCU\Environment away for "nokey"; sets $out (standard output, CR
# removed), $err and $status. Further launcher options come in $LAUNCH_OPTS.
LAUNCH_OPTS=()
run() {
  local key=$1 opts=("${LAUNCH_OPTS[@]}")
  shift
  [ "$key" == key ] && opts+=(--keep-key)
  wine "$LAUNCH" "${opts[@]}" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

cleanup() {
  rm -rf "$CP" "$C/AUTOEXEC.BAT" "$C/AUTOEXEC.OLD" "$C/AUTOEXEC.TMP"
  local v
  for v in TVXHOME ACC_VAR TVXCP TVXAPP TVXEURO; do
    wine reg delete 'HKCU\Environment' /v "$v" /f >/dev/null 2>&1
  done
}
cleanup
work=$(mktemp -d)

# --- regtocfg ---------------------------------------------------------------

CONFIG=$'[var]\nTVXLANG = english\n[path]\nENV = $TVXHOME/client/instsite;$TVXHOME/config\n'
SITE=$'[var]\nTVXKEEP = kept\n'
# make_home UNIX_DIR: an installation with its configuration and site file.
make_home() {
  mkdir -p "$1/config" "$1/client/instsite"
  crlf "$CONFIG" >"$1/config/environ.cfg"
  crlf "$SITE" >"$1/client/instsite/environ.cfg"
  crlf "$SITE" >"$work/site"
}
# migrate_refused LOCALE CODEPAGES VALUE: the value is one the ANSI code
# page cannot hold: the failure text, status 4 (not written), the registry
# keeps it, the site file is untouched.
migrate_refused() {
  in_locale "$1" "$2"
  make_home "$CP/home"
  wine reg add 'HKCU\Environment' /v ACC_VAR /d "$3" /f >/dev/null 2>&1
  LAUNCH_OPTS=(--set 'TVXHOME=C:\cp\home' --set "ACC_VAR=$3")
  run key "$REGTOCFG" ACC_VAR
  expect_eq "regtocfg: status 4" 4 "$status"
  expect_contains "regtocfg: the failure text" $'\tFailed to write variable ACC_VAR (' "$out"
  expect_contains "regtocfg: the failure text ends" ') in environ.cfg !' "$out"
  expect_bytes "regtocfg: the site file is untouched" "$CP/home/client/instsite/environ.cfg" \
    "$work/site"
  expect_reg "regtocfg: the registry keeps the value" ACC_VAR "$3"
}

case_regtocfg_cyrillic_on_1252() {
  migrate_refused de_DE.UTF-8 "1252 850" 'Дмитрий Łódź'
}

case_regtocfg_latin_on_932() {
  migrate_refused ja_JP.UTF-8 "932 932" 'Café-5€-Straße'
}

# What the code page holds is moved as before: the site file holds the
# value in the ANSI code page and the registry value is gone.
case_regtocfg_in_page() {
  local value
  for value in 'de_DE.UTF-8|1252 850|1252|Müller 5€' 'ru_RU.UTF-8|1251 866|1251|Дмитрий' \
    'ja_JP.UTF-8|932 932|932|C:\ソフト\表'; do
    IFS='|' read -r loc pages page text <<<"$value"
    in_locale "$loc" "$pages"
    rm -rf "$CP"
    make_home "$CP/home"
    wine reg add 'HKCU\Environment' /v ACC_VAR /d "$text" /f >/dev/null 2>&1
    LAUNCH_OPTS=(--set 'TVXHOME=C:\cp\home' --set "ACC_VAR=$text")
    run key "$REGTOCFG" ACC_VAR
    expect_eq "regtocfg $page: status 0, nothing printed" "0" "$status$out"
    { crlf $'[var]\nTVXKEEP = kept\nACC_VAR='; in_page "$page" "$text"; crlf $'\n'; } >"$work/want"
    expect_bytes "regtocfg $page: the site file holds the value" \
      "$CP/home/client/instsite/environ.cfg" "$work/want"
    expect_reg "regtocfg $page: the registry value is gone" ACC_VAR "<absent>"
  done
}

# A TVXHOME that the code page cannot hold is never taken for its
# look-alike (best fit makes Ł an L): the library's text for a TVXHOME it
# does not have, status -1, nothing written, the registry value kept.
case_regtocfg_home_on_1252() {
  in_locale de_DE.UTF-8 "1252 850"
  make_home "$CP/Łukasz/tvx"
  make_home "$CP/Lukasz/tvx"
  wine reg add 'HKCU\Environment' /v ACC_VAR /d v1 /f >/dev/null 2>&1
  LAUNCH_OPTS=(--set 'TVXHOME=C:\cp\Łukasz\tvx' --set ACC_VAR=v1)
  run key "$REGTOCFG" ACC_VAR
  expect_eq "regtocfg: status -1" 255 "$status"
  expect_contains "regtocfg: the library's TVXHOME text" \
    "The environment variable 'TVXHOME' is not defined" "$out$err"
  expect_bytes "regtocfg: the other installation's site file is untouched" \
    "$CP/Lukasz/tvx/client/instsite/environ.cfg" "$work/site"
  expect_bytes "regtocfg: the site file is untouched" \
    "$CP/Łukasz/tvx/client/instsite/environ.cfg" "$work/site"
  expect_reg "regtocfg: the registry keeps the value" ACC_VAR v1
}

# --- setuservar -------------------------------------------------------------

# The registry path stores the value as given, on every run.
case_setuservar_registry() {
  local value
  for value in 'de_DE.UTF-8|1252 850|C:\Users\Дмитрий' 'ru_RU.UTF-8|1251 866|Müller & Söhne' \
    'ja_JP.UTF-8|932 932|Café-5€-Straße'; do
    IFS='|' read -r loc pages text <<<"$value"
    in_locale "$loc" "$pages"
    local i
    for i in 1 2; do
      run key "$SETUSERVAR" TVXCP "$text"
      expect_eq "setuservar ($loc, run $i): status 0" 0 "$status"
      expect_reg "setuservar ($loc, run $i): stored exactly" TVXCP "$text"
    done
  done
}

# The SET line holds the value in the OEM code page, which the command
# interpreter reads; a line already there in it is not shadowed; a value
# that the OEM page lacks is refused, the file as it was.
case_setuservar_set_line_oem() {
  in_locale de_DE.UTF-8 "1252 850"
  local value='C:\Programme\Müller\Tavrix'
  run nokey "$SETUSERVAR" TVXHOME "$value"
  expect_eq "SET line: status 0" 0 "$status"
  { printf 'SET TVXHOME='; in_page 850 "$value"; printf '\r\n'; } >"$work/want"
  expect_bytes "SET line: the value in code page 850" "$BAT" "$work/want"
  mkdir -p "$C/Programme/Müller/Tavrix/procdos"
  local found
  found=$(wine cmd /c 'C:\AUTOEXEC.BAT & if exist %TVXHOME%\procdos\nul echo found' 2>/dev/null |
    tr -d '\r' | grep -c '^found$')
  rm -rf "$C/Programme"
  expect_eq "SET line: the command interpreter finds the directory" 1 "$found"
  run nokey "$SETUSERVAR" TVXHOME "$value"
  expect_eq "SET line again: status 0" 0 "$status"
  expect_bytes "SET line again: nothing appended" "$BAT" "$work/want"
  run nokey "$SETUSERVAR" TVXEURO 'C:\5€'
  expect_eq "SET line, € (not in 850): status -1" 255 "$status"
  expect_contains "SET line, €: the refusal" "Refused" "$out"
  expect_bytes "SET line, €: the file as it was" "$BAT" "$work/want"
}

# On 932 the case-blind compare leaves the second bytes alone: アプリ and
# ヂプリ differ only in a second byte that reads as A and a.
case_setuservar_compare_932() {
  in_locale ja_JP.UTF-8 "932 932"
  crlf 'SET TVXAPP=C:\アプリ
' | iconv -f UTF-8 -t CP932 >"$BAT"
  cp "$BAT" "$work/want"
  run nokey "$SETUSERVAR" TVXAPP 'C:\アプリ'
  expect_eq "same value: status 0" 0 "$status"
  expect_bytes "same value: nothing appended" "$BAT" "$work/want"
  run nokey "$SETUSERVAR" TVXAPP 'C:\ヂプリ'
  expect_eq "other value: status 0" 0 "$status"
  crlf 'SET TVXAPP=C:\アプリ
SET TVXAPP=C:\ヂプリ
' | iconv -f UTF-8 -t CP932 >"$work/want"
  expect_bytes "other value: appended" "$BAT" "$work/want"
}

# --- instassist -------------------------------------------------------------

# The PATH rewrite on 932 lowers A to Z and never a second byte: the other
# programs' directories stay as they were.
case_instassist_rewrite_932() {
  in_locale ja_JP.UTF-8 "932 932"
  mkdir -p "$CP/Tavrix97/procdos"
  wine reg add 'HKCU\Environment' /v TVXHOME /d 'C:\cp\Tavrix97' /f >/dev/null 2>&1
  crlf 'SET TVXHOME=C:\cp\Tavrix97
PATH C:\DOS;C:\cp\Tavrix97\procdos;C:\ソフトウェア\BIN;C:\アプリ
' | iconv -f UTF-8 -t CP932 >"$BAT"
  run key "$INSTASSIST" 'C:\new' /S
  expect_eq "rewrite: status 0" 0 "$status"
  crlf 'SET TVXHOME=C:\cp\Tavrix97
path c:\dos;c:\ソフトウェア\bin;c:\アプリ
' | iconv -f UTF-8 -t CP932 >"$work/want"
  expect_bytes "rewrite: the other directories unchanged" "$BAT" "$work/want"
}

# TVXHOME from C:\AUTOEXEC.BAT on 932: upper-cased without touching the
# second bytes, converted from the OEM code page, found.
case_instassist_autoexec_home_932() {
  in_locale ja_JP.UTF-8 "932 932"
  mkdir -p "$C/ソフト/procdos"
  crlf 'SET TVXHOME=C:\ソフト
' | iconv -f UTF-8 -t CP932 >"$BAT"
  LAUNCH_OPTS=(--unset TVXHOME)
  run nokey "$INSTASSIST" /S
  rm -rf "$C/ソフト"
  expect_eq "lookup: status 0" 0 "$status"
  local title
  title=$(head -1 "$work/out" | tr -d '\r' | iconv -f CP932 -t UTF-8)
  expect_eq "lookup: the earlier installation found" 'Previous version found in C:\ソフト' "$title"
}

# The window's title names the directory as the registry holds it, in a
# script that the ANSI code page lacks.
case_instassist_title_1252() {
  in_locale de_DE.UTF-8 "1252 850"
  mkdir -p "$CP/Users/Дмитрий/Tavrix97/procdos"
  wine reg add 'HKCU\Environment' /v TVXHOME /d 'C:\cp\Users\Дмитрий\Tavrix97' /f >/dev/null 2>&1
  run_assistant codepage-title ok key
  expect_eq "title: status 0" 0 "$status"
  expect_contains "title: one window" "windows: 1" "$out"
  expect_contains "title: the directory as it is" \
    'window 1: "Previous version found in C:\cp\Users\Дмитрий\Tavrix97"' "$out"
}

# The old group in a Programs folder whose name the ANSI code page lacks,
# with shortcuts in other scripts: all removed.
case_instassist_group_1251() {
  in_locale ru_RU.UTF-8 "1251 866"
  local saved
  saved=$(wine reg query "$SHELL_FOLDERS" /v Programs 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Programs *REG_SZ *//p')
  local group="$CP/Startmenü/Programme/Tavrix 97"
  mkdir -p "$group" "$CP/Tavrix97/procdos"
  touch "$group/Справка.url" "$group/日本語.url" "$group/Tavrix.url"
  wine reg add "$SHELL_FOLDERS" /v Programs /d 'C:\cp\Startmenü\Programme' /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TVXHOME /d 'C:\cp\Tavrix97' /f >/dev/null 2>&1
  run key "$INSTASSIST" 'C:\cp\Tavrix97' /S
  [ -n "$saved" ] && wine reg add "$SHELL_FOLDERS" /v Programs /d "$saved" /f >/dev/null 2>&1
  expect_eq "group: status 0" 0 "$status"
  if [ -e "$group" ]; then
    fail "group: still there, holding: $(ls -A "$group" | tr '\n' ' ')"
  else
    pass "group: removed with its shortcuts"
  fi
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "unknown case $case_name"
  exit 2
fi
"case_$case_name"
cleanup
rm -rf "$work"
finish
