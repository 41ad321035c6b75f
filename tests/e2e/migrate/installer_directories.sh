#!/usr/bin/env bash
# The sample installer and its installation directories. The suite is
# given the short (8.3) form of the directory, so a blank, comma or
# semicolon in the name installs; only a directory whose short form keeps
# a $, or whose name holds a ?, is refused: a silent run refuses it before
# anything runs, with the reason in %TEMP%\tavrix-install.log and exit code
# 2, and the directory page with a message window, staying. /D= is read as
# NSIS reads it (a trailing blank dropped), a quoted "/D=..." is refused.
# Also: a step that fails ends the installation with exit code 2 and the
# step named in install.log, and install then uninstall on a machine
# without an earlier installation leaves it as it was.
# Run inside the Wine harness; argument: the Windows build folder.
#
#   installer_directories.sh WIN32_BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../common.sh"
tvx_usage 1 "installer_directories.sh WIN32_BUILD_DIR" "$@"

win32=$(cd "$1" && pwd)
[ -f "$win32/installer/tavrix-package.exe" ] || { echo "the installer is not built" >&2; exit 1; }
installer=$(winepath -w "$win32/installer/tavrix-package.exe" 2>/dev/null)
# The helpers of the end-to-end tests (fail, pass, expect_*, $C, $LAUNCH).
artifacts=$(mktemp -d)
source "$(dirname "$0")/../assistant/lib.sh" "$win32/bin" "$artifacts"
env_key='HKCU\Environment'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The temporary folder of the installer runs, where a refusal is logged.
logs="$C/tvxlogs"
log="$logs/tavrix-install.log"
programs_win=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
  /v Programs 2>/dev/null | tr -d '\r' | sed -n 's/^ *Programs *REG_SZ *//p')
programs=$(winepath -u "$programs_win" 2>/dev/null)
clean() {
  rm -rf "$logs" "$C/Program Files/Tavrix" "$C/apps,x" "$C/apps;x" "$C/apps\$x" "$C/appsx" "$C/Tavrix-dirs" \
    "$C/Tavrix3" "$C/AUTOEXEC.BAT" "$C/AUTOEXEC.OLD"
  [ -n "$programs" ] && rm -rf "$programs/Tavrix"
  rm -rf "$C"/users/*/AppData/Local/Programs/Tavrix
  for v in TVXHOME TVXSITE; do wine reg delete "$env_key" /v "$v" /f >/dev/null 2>&1; done
  wine reg delete "$uninstall_key\\Tavrix" /f >/dev/null 2>&1
  mkdir -p "$logs"
}
# silent ARGS: runs the installer silently with the arguments ARGS as they
# stand on the command line; sets $status.
silent() {
  wine "$LAUNCH" --keep-key --set 'TMP=C:\tvxlogs' --set 'TEMP=C:\tvxlogs' \
    --cmdline "\"$installer\" /S $1" </dev/null >/dev/null 2>&1
  status=$?
}
WHY='The Tavrix tools split lists of directories at blanks, commas and semicolons and read $ and ? as the start of a variable. Setup hands them the short (8.3) form of the directory, which has no blank, comma or semicolon where the drive keeps short names; a $ stays, and a ? cannot be named at all.

Please choose a directory whose name holds no $ or ?, such as C:\Tavrix.'
# reason DIR WHAT [SHORT]: the refusal of DIR, whose name (or short form
# SHORT) holds WHAT.
reason() {
  if [ $# -eq 3 ]; then
    printf 'Tavrix cannot be installed in %s: its short (8.3) form %s holds %s.\n\n%s' "$1" "$3" "$2" "$WHY"
  else
    printf 'Tavrix cannot be installed in %s: its name holds %s.\n\n%s' "$1" "$2" "$WHY"
  fi
}
# registry_home: TVXHOME as the registry holds it.
registry_home() {
  wine reg query "$env_key" /v TVXHOME 2>/dev/null | tr -d '\r' | sed -n 's/^ *TVXHOME *REG_SZ *//p'
}

# --- refused ------------------------------------------------------------------------
refused=(
  'C:\apps$x\Tavrix|a $|apps$x|'
  'C:\apps?x\Tavrix|a ?|appsx|'
)
for row in "${refused[@]}"; do
  IFS='|' read -r dir what unix short <<<"$row"
  clean
  silent "/D=$dir"
  expect_eq "silent $dir: exit code 2" 2 "$status"
  if [ -n "$short" ]; then
    expect_eq "silent $dir: the reason in the log" "$(reason "$dir" "$what" "$short")" "$(tr -d '\r' <"$log" 2>/dev/null)"
  else
    expect_eq "silent $dir: the reason in the log" "$(reason "$dir" "$what")" "$(tr -d '\r' <"$log" 2>/dev/null)"
  fi
  expect_no_file "silent $dir: nothing created" "$C/$unix"
  wine reg query "$env_key" /v TVXHOME >/dev/null 2>&1 && fail "silent $dir: TVXHOME was set" ||
    pass "silent $dir: TVXHOME not set"
done

# A quoted /D=, which NSIS would ignore and install into the default.
clean
silent '"/D=C:\Program Files\Tavrix"'
expect_eq "quoted /D=: exit code 2" 2 "$status"
expect_contains "quoted /D=: the reason in the log" 'Tavrix setup does not take a quoted "/D=...":' \
  "$(tr -d '\r' <"$log" 2>/dev/null)"
default_dirs=$(ls -d "$C"/users/*/AppData/Local/Programs/Tavrix 2>/dev/null)
expect_eq "quoted /D=: nothing installed in the default" "" "$default_dirs"
wine reg query "$env_key" /v TVXHOME >/dev/null 2>&1 && fail "quoted /D=: TVXHOME was set" ||
  pass "quoted /D=: TVXHOME not set"

# --- installed through the short form -------------------------------------------------
# A comma in the name: the suite gets the short form, which holds none.
clean
silent '/D=C:\apps,x\Tavrix'
expect_eq "silent C:\\apps,x\\Tavrix: exit code 0" 0 "$status"
home=$(registry_home)
case "$home" in
*[\ ,\;\$?]* | "") fail "silent C:\\apps,x\\Tavrix: TVXHOME '$home' is no short form" ;;
*) pass "silent C:\\apps,x\\Tavrix: TVXHOME is the short form $home" ;;
esac
expect_eq "silent C:\\apps,x\\Tavrix: TVXHOME names the directory" "$(realpath -m "$C/apps,x/Tavrix")" \
  "$(realpath -m "$(winepath -u "$home" 2>/dev/null)")"
grep -q '^TVXSITE=Head office ##2' "$C/apps,x/Tavrix/client/instsite/environ.cfg" 2>/dev/null &&
  pass "silent C:\\apps,x\\Tavrix: the site file holds TVXSITE" ||
  fail "silent C:\\apps,x\\Tavrix: the site file lacks TVXSITE"

# --- a step that fails ------------------------------------------------------------------
# A directory holds the name of the site file's lock: regtocfg cannot
# store the site file (status 4), and the installation stops there with
# exit code 2.
clean
mkdir -p "$C/Tavrix3/client/instsite/environ.cfg.tvx-lock"
silent '/D=C:\Tavrix3'
expect_eq "failed step: exit code 2" 2 "$status"
install_log=$(tr -d '\r' <"$C/Tavrix3/install.log" 2>/dev/null)
expect_contains "failed step: the step and its status" 'Setup stopped: regtocfg ended with status 4' "$install_log"
expect_contains "failed step: regtocfg's report" "Failed to write variable TVXSITE (Head office #2) in environ.cfg !" "$install_log"
case "$install_log" in
*"TVXSITE in the registry after"*) fail "failed step: the installation went on after regtocfg" ;;
*) pass "failed step: nothing ran after regtocfg" ;;
esac

# Attended, the same failure comes in a message box that names the step,
# and the installer ends with exit code 2 once it is answered.
clean
mkdir -p "$C/Tavrix3/client/instsite/environ.cfg.tvx-lock"
timeout 150 wine "$installer" /D=C:\\Tavrix3 </dev/null >/dev/null 2>&1 &
installer_pid=$!
attended=""
for title in 'Tavrix Setup: Installation Folder' 'Tavrix Setup: Start Menu Folder' 'Tavrix Setup'; do
  attended+=$(wine "$BIN/tvx_window.exe" --timeout 30 --press ok --title "$title" </dev/null 2>&1 | tr -d '\r')
  attended+=$'\n'
done
# An installer that went on past the failure would wait on its last page.
kill -0 "$installer_pid" 2>/dev/null && sleep 5
kill -0 "$installer_pid" 2>/dev/null && wine taskkill /f /im tavrix-package.exe >/dev/null 2>&1
wait "$installer_pid"
attended_status=$?
expect_eq "failed step, attended: exit code 2" 2 "$attended_status"
expect_contains "failed step, attended: the message names the step" \
  'Tavrix could not be installed: regtocfg ended with status 4.' "$attended"
expect_contains "failed step, attended: a stop icon" '[icon' "$attended"

# --- uninstall after C:\AUTOEXEC.BAT changed -------------------------------------------
# An earlier installation whose procdos the assistant takes off the PATH;
# the file changes after the installation: the uninstall leaves it (and
# C:\AUTOEXEC.OLD) and says why.
clean
mkdir -p "$C/TAVRIX97/procdos"
wine reg add "$env_key" /v TVXHOME /d 'C:\TAVRIX97' /f >/dev/null 2>&1
printf 'SET TVXHOME=C:\\TAVRIX97\r\nPATH C:\\WINDOWS;C:\\TAVRIX97\\PROCDOS\r\n' >"$C/AUTOEXEC.BAT"
silent '/D=C:\Tavrix3'
expect_eq "changed AUTOEXEC.BAT: installed" 0 "$status"
printf 'REM added later\r\n' >>"$C/AUTOEXEC.BAT"
changed=$(od -An -c "$C/AUTOEXEC.BAT")
cp "$C/Tavrix3/uninstall.exe" "$logs/un.exe" 2>/dev/null
wine "$LAUNCH" --keep-key --set 'TMP=C:\tvxlogs' --set 'TEMP=C:\tvxlogs' --cmdline '"C:\tvxlogs\un.exe" /S _?=C:\Tavrix3' \
  </dev/null >/dev/null 2>&1
expect_eq "changed AUTOEXEC.BAT: uninstalled" 0 "$?"
expect_eq "changed AUTOEXEC.BAT: left as it is" "$changed" "$(od -An -c "$C/AUTOEXEC.BAT")"
expect_contains "changed AUTOEXEC.BAT: the uninstall says why" \
  'C:\AUTOEXEC.BAT left as it is: it changed after the installation rewrote it' \
  "$(tr -d '\r' <"$logs/tavrix-uninstall.log" 2>/dev/null)"
expect_eq "changed AUTOEXEC.BAT: TVXHOME back" 'C:\TAVRIX97' "$(registry_home)"
rm -rf "$C/TAVRIX97"

# --- install and uninstall on a machine without an earlier installation -------------
# /D= with the blank that cmd leaves before "&": NSIS takes C:\Tavrix-dirs.
# state: what the installation may change.
state() {
  wine reg query "$env_key" 2>/dev/null | tr -d '\r' | grep -v '^ *\(TEMP\|TMP\) '
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r'
  (cd "$programs" && find . | sort)
  (cd "$C" && find . -path ./windows -prune -o -path ./tvxe2e -prune -o -path ./tvxlogs -prune \
    -o -path '*/Temp' -prune -o -print | sort)
  md5sum "$C/AUTOEXEC.BAT" "$C/AUTOEXEC.OLD" 2>&1
}
clean
before=$(state)
silent '/D=C:\Tavrix-dirs '
expect_eq "silent C:\\Tavrix-dirs (trailing blank): exit code 0" 0 "$status"
[ -f "$C/Tavrix-dirs/install.log" ] && pass "silent C:\\Tavrix-dirs: installed" || fail "silent C:\\Tavrix-dirs: no install.log"
expect_no_file "silent C:\\Tavrix-dirs: no refusal logged" "$log"
expect_eq "silent C:\\Tavrix-dirs: TVXHOME names the directory (its short form)" "$(realpath -m "$C/Tavrix-dirs")" \
  "$(realpath -m "$(winepath -u "$(registry_home)" 2>/dev/null)")"
wine reg query "$uninstall_key\\Tavrix" /v QuietUninstallString >/dev/null 2>&1 &&
  pass "silent C:\\Tavrix-dirs: the Uninstall entry" || fail "silent C:\\Tavrix-dirs: no Uninstall entry"
cp "$C/Tavrix-dirs/uninstall.exe" "$logs/un.exe" 2>/dev/null
wine "$LAUNCH" --keep-key --set 'TMP=C:\tvxlogs' --set 'TEMP=C:\tvxlogs' --cmdline '"C:\tvxlogs\un.exe" /S _?=C:\Tavrix-dirs' \
  </dev/null >/dev/null 2>&1
expect_eq "uninstall: exit code 0" 0 "$?"
rm -rf "$logs"
expect_eq "uninstall: the machine as before the installation" "$before" "$(state)"

# The directory page: Install with C:\apps$x\Tavrix brings the reason
# in a message window, and the page stays (the driver ends the installer
# after its time limit, status 124); nothing is installed.
clean
page=$(wine "$BIN/tvx_window.exe" --timeout 20 --press ok --cmdline "\"$installer\" /D=C:\\apps\$x\\Tavrix" \
  </dev/null 2>&1 | tr -d '\r')
page_status=${PIPESTATUS[0]}
printf '%s\n' "$page"
expect_eq "page: the installer still waits" 124 "$page_status"
expect_eq "page: two windows (the page, the message)" 2 "$(printf '%s\n' "$page" | sed -n 's/^windows: //p')"
expect_contains "page: the directory page" 'window 1: "Tavrix Setup: Installation Folder"' "$page"
expect_contains "page: a warning" '[icon exclamation]' "$page"
expect_contains "page: the reason" "$(reason 'C:\apps$x\Tavrix' 'a $' | head -1)" "$page"
expect_no_file "page: nothing installed" "$C/apps\$x"

clean
rm -rf "$logs" "$artifacts"
finish
