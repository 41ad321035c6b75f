# Shared part of the end-to-end tests of instassist and setuservar, sourced
# by each test script. Run inside the Wine harness (WINEPREFIX and DISPLAY
# set); arguments of every script: the Windows build's bin folder and the
# folder for artifacts (screenshots).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
tvx_usage 2 "$(basename "$0") WIN32_BIN_DIR ARTIFACTS_DIR" "$@"

BIN=$(cd "$1" && pwd)
ART=$2
mkdir -p "$ART"
ART=$(cd "$ART" && pwd)
C="$WINEPREFIX/drive_c"

INSTASSIST=$(winpath "$BIN/instassist.exe")
SETUSERVAR=$(winpath "$BIN/setuservar.exe")
LAUNCH="$BIN/tvx_launch.exe"
WINDOW=$(winpath "$BIN/tvx_window.exe")

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" == "$3" ]; then
    pass "$1"
  else
    fail "$1"
    echo "--- expected:"
    printf '%s' "$2" | od -c | head -40
    echo "--- actual:"
    printf '%s' "$3" | od -c | head -40
  fi
}
# expect_file WHAT UNIX_PATH PRINTF_FORMAT_OF_EXPECTED_BYTES
expect_file() {
  local want got
  want=$(printf "$3" | od -An -c)
  if [ -f "$2" ]; then
    got=$(od -An -c "$2")
  else
    got="(no file)"
  fi
  if [ "$want" == "$got" ]; then
    pass "$1"
  else
    fail "$1"
    printf -- '--- expected:\n%s\n--- actual:\n%s\n' "$want" "$got"
  fi
}
expect_no_file() {
  if [ -e "$2" ]; then fail "$1 ($2 exists)"; else pass "$1"; fi
}
# expect_no_leftovers WHAT: no temporary or lock file of the writers of
# the AUTOEXEC files on C: (names holding ".tvx-").
expect_no_leftovers() {
  local f left=""
  for f in "$C"/AUTOEXEC.*.tvx-*; do
    [ -e "$f" ] && left+=" ${f##*/}"
  done
  if [ -n "$left" ]; then fail "$1:$left"; else pass "$1"; fi
}
# attributes_of WINDOWS_PATH: the DOS attribute letters of a file, as
# Wine's attrib shows them (A, S, H, R).
attributes_of() {
  wine cmd /c "attrib $1" 2>/dev/null | tr -d '\r' | sed 's/ *[A-Za-z]:\\.*//' | tr -d ' '
}
expect_contains() {
  if printf '%s' "$3" | grep -qF -- "$2"; then
    pass "$1"
  else
    fail "$1: no '$2' in:"
    printf '%s\n' "$3"
  fi
}
expect_lacks() {
  if printf '%s' "$3" | grep -qF -- "$2"; then
    fail "$1: '$2' found in:"
    printf '%s\n' "$3"
  else
    pass "$1"
  fi
}
# run_bat FILE VAR...: Wine's command interpreter CALLs the batch file FILE
# (a Windows path) and then echoes each VAR; prints the lines "VAR=value",
# CR removed.
run_bat() {
  local file=$1 v
  shift
  {
    printf '@ECHO OFF\r\nCALL %s\r\n' "$file"
    for v in "$@"; do printf 'ECHO %s=%%%s%%\r\n' "$v" "$v"; done
  } >"$C/showvars.bat"
  wine cmd /c 'C:\showvars.bat' </dev/null 2>/dev/null | tr -d '\r'
  rm -f "$C/showvars.bat"
}
finish() {
  echo "failures: $failures"
  [ "$failures" -eq 0 ]
}

# Wine draws the title bars itself (there is no window manager on the test
# display), so that screenshots show the titles.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

# A clean machine: no AUTOEXEC files (nor the writers' temporary or lock files), HKCU\Environment without TVXHOME
# (Wine recreates the key itself if a test took it away), no earlier
# installations.
reset_state() {
  rm -rf "$C"/AUTOEXEC.* "$C/app" "$C/new" "$C/APP2" "$C/other"
  wine reg delete 'HKCU\Environment' /v TVXHOME /f >/dev/null 2>&1
  unset TVXHOME
  return 0
}
# An earlier installation directory under C: (Unix name given).
make_installation() {
  mkdir -p "$C/$1/procdos"
}
registry_home() {
  wine reg add 'HKCU\Environment' /v TVXHOME /d "$1" /f >/dev/null 2>&1
}

# run_assistant NAME PRESS KEY ARGS...: runs instassist with ARGS under the
# window driver, through the launcher, which takes HKCU\Environment away
# when KEY is "nokey" (and leaves it for "key"). The driver answers each
# window with PRESS (ok, close, none). Sets $out (everything printed: the
# trace lines and the driver's listing) and $status. Screenshots are
# $ART/NAME-n.bmp, also converted to PNG where ImageMagick is present.
run_assistant() {
  local name=$1 press=$2 key=$3
  shift 3
  local launch_opts=()
  [ "$key" == key ] && launch_opts+=(--keep-key)
  rm -f "$ART/$name"-*.bmp "$ART/$name"-*.png
  out=$(timeout 120 wine "$LAUNCH" "${launch_opts[@]}" "$WINDOW" --timeout 60 --press "$press" \
    --shot "$(winpath "$ART/$name")" -- "$INSTASSIST" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  local bmp
  for bmp in "$ART/$name"-*.bmp; do
    [ -f "$bmp" ] && [ -x /usr/bin/convert ] && /usr/bin/convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null
  done
  return 0
}
# The prefix's Start-menu program folder, as the registry's Shell Folders
# value "Programs" names it: sets $programs_win (Windows form) and
# $PROGRAMS (Unix form, created when missing), or ends the script.
SHELL_FOLDERS='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
programs_folder() {
  programs_win=$(wine reg query "$SHELL_FOLDERS" /v Programs 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Programs *REG_SZ *//p')
  [ -n "$programs_win" ] || {
    echo "no Shell Folders value Programs"
    exit 1
  }
  PROGRAMS=$(winepath -u "$programs_win" 2>/dev/null)
  PROGRAMS=${PROGRAMS%/}
  mkdir -p "$PROGRAMS"
}

# The number of windows the driver saw in the last run.
windows_seen() {
  printf '%s\n' "$out" | sed -n 's/^windows: //p'
}
