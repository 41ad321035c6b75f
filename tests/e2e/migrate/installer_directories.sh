#!/usr/bin/env bash
# The sample installer and the installation directories that the suite
# cannot address (a blank, a comma, a semicolon, a $ or a ? in the name):
# a silent run refuses them before anything runs, with the reason in
# %TEMP%\tavrix-install.log and exit code 2; the directory page refuses them
# with a message window and stays. A directory without them installs.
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

# The temporary folder of the installer runs, where a refusal is logged.
logs="$C/tvxlogs"
log="$logs/tavrix-install.log"
programs_win=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
  /v Programs 2>/dev/null | tr -d '\r' | sed -n 's/^ *Programs *REG_SZ *//p')
programs=$(winepath -u "$programs_win" 2>/dev/null)
clean() {
  rm -rf "$logs" "$C/Program Files/Tavrix" "$C/apps,x" "$C/apps;x" "$C/apps\$x" "$C/appsx" "$C/Tavrix-dirs" \
    "$C/AUTOEXEC.BAT" "$C/AUTOEXEC.OLD"
  [ -n "$programs" ] && rm -rf "$programs/Tavrix"
  for v in TVXHOME TVXSITE; do wine reg delete "$env_key" /v "$v" /f >/dev/null 2>&1; done
  mkdir -p "$logs"
}
# silent DIR: runs the installer silently into DIR; sets $status.
silent() {
  wine "$LAUNCH" --keep-key --set 'TMP=C:\tvxlogs' --set 'TEMP=C:\tvxlogs' \
    --cmdline "\"$installer\" /S /D=$1" </dev/null >/dev/null 2>&1
  status=$?
}
reason() {
  printf 'Tavrix cannot be installed in %s: its name holds %s.\n\nThe Tavrix tools split lists of directories at blanks, commas and semicolons and read $ and ? as the start of a variable, so they could not find the files of an installation there.\n\nPlease choose a directory whose name holds none of these characters, such as C:\\Tavrix.' "$1" "$2"
}

refused=(
  'C:\Program Files\Tavrix|a blank|Program Files/Tavrix'
  'C:\apps,x\Tavrix|a comma|apps,x'
  'C:\apps;x\Tavrix|a semicolon|apps;x'
  'C:\apps$x\Tavrix|a $|apps$x'
  'C:\apps?x\Tavrix|a ?|appsx'
)
for row in "${refused[@]}"; do
  IFS='|' read -r dir what unix <<<"$row"
  clean
  silent "$dir"
  expect_eq "silent $dir: exit code 2" 2 "$status"
  expect_eq "silent $dir: the reason in the log" "$(reason "$dir" "$what")" "$(tr -d '\r' <"$log" 2>/dev/null)"
  expect_no_file "silent $dir: nothing created" "$C/$unix"
  wine reg query "$env_key" /v TVXHOME >/dev/null 2>&1 && fail "silent $dir: TVXHOME was set" ||
    pass "silent $dir: TVXHOME not set"
done

# A directory that the suite can address installs, and nothing is logged
# in the temporary folder.
clean
silent 'C:\Tavrix-dirs'
expect_eq "silent C:\\Tavrix-dirs: exit code 0" 0 "$status"
[ -f "$C/Tavrix-dirs/install.log" ] && pass "silent C:\\Tavrix-dirs: installed" || fail "silent C:\\Tavrix-dirs: no install.log"
expect_no_file "silent C:\\Tavrix-dirs: no refusal logged" "$log"

# The directory page: Install with C:\Program Files\Tavrix brings the reason
# in a message window, and the page stays (the driver ends the installer
# after its time limit, status 124); nothing is installed.
clean
page=$(wine "$BIN/tvx_window.exe" --timeout 20 --press ok --cmdline "\"$installer\" /D=C:\\Program Files\\Tavrix" \
  </dev/null 2>&1 | tr -d '\r')
page_status=${PIPESTATUS[0]}
printf '%s\n' "$page"
expect_eq "page: the installer still waits" 124 "$page_status"
expect_eq "page: two windows (the page, the message)" 2 "$(printf '%s\n' "$page" | sed -n 's/^windows: //p')"
expect_contains "page: the directory page" 'window 1: "Tavrix Setup: Installation Folder"' "$page"
expect_contains "page: a warning" '[icon exclamation]' "$page"
expect_contains "page: the reason" "$(reason 'C:\Program Files\Tavrix' 'a blank' | head -1)" "$page"
expect_no_file "page: nothing installed" "$C/Program Files/Tavrix"

clean
rm -rf "$logs" "$artifacts"
finish
