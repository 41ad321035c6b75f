#!/usr/bin/env bash
# The installer scenario of examples/: lays the sample earlier installation
# (examples/earlier) into the Wine prefix named by WINEPREFIX, runs the
# sample installer in silent mode over it, answers or watches the
# assistant's windows, and writes a report of what changed: the registry
# values of HKCU\Environment, C:\AUTOEXEC.BAT before and after, the site
# environ.cfg before and after, the Start-menu groups, the installer's log
# of the programs' exit statuses, and the windows shown (texts and a
# screenshot of each, beside the report).
#
#   installer-scenario.sh WIN32_BUILD_DIR REPORT_DIR [--check] [--watch]
#
# --watch  leave the windows to the user (a real display): the windows are
#          photographed and read, but OK is the user's to press.
# --check  compare the results with what the scenario must give, print
#          every difference, clean the prefix up again and end with 1 when
#          anything differs (the end-to-end test).
# The caller provides WINEPREFIX, WINEARCH, WINEDEBUG and DISPLAY (the Wine
# harness's `env` gives them).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
win32=$(cd "$1" && pwd)
report_dir=$2
shift 2
check=0
watch=0
for a in "$@"; do
  case "$a" in
  --check) check=1 ;;
  --watch) watch=1 ;;
  *) echo "installer-scenario: unknown option $a" >&2; exit 2 ;;
  esac
done
mkdir -p "$report_dir"
report_dir=$(cd "$report_dir" && pwd)
report="$report_dir/report.txt"
installer="$win32/installer/tavrix-package.exe"
window_tool="$win32/bin/tvx_window.exe"
for f in "$installer" "$window_tool"; do
  [ -f "$f" ] || { echo "installer-scenario: $f is not built" >&2; exit 1; }
done

drive_c="$WINEPREFIX/drive_c"
new_dir_win='C:\Tavrix'
new_dir="$drive_c/Tavrix"
old_dir="$drive_c/TAVRIX97"
site_file="$new_dir/client/instsite/environ.cfg"
env_key='HKCU\Environment'

programs_win=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
  /v Programs 2>/dev/null | tr -d '\r' | sed -n 's/^ *Programs *REG_SZ *//p')
[ -n "$programs_win" ] || { echo "installer-scenario: no Programs folder in the prefix" >&2; exit 1; }
programs=$(winepath -u "$programs_win" 2>/dev/null)

environment_values() {
  wine reg query "$env_key" 2>/dev/null | tr -d '\r' | sed -n 's/^    //p' | grep -v '^\(TEMP\|TMP\) ' || true
}
start_groups() {
  (cd "$programs" && find . -mindepth 1 | sed 's|^\./||' | sort)
}
# show TITLE FILE: a file's lines, each as it is, line ends made visible.
show() {
  echo "--- $1"
  if [ -f "$2" ]; then
    sed 's/\r$/ [CR LF]/' "$2"
  else
    echo "(no such file)"
  fi
}

clean_prefix() {
  rm -rf "$new_dir" "$old_dir" "$drive_c/AUTOEXEC.BAT" "$drive_c/AUTOEXEC.OLD"
  rm -rf "$programs/Tavrix" "$programs/Tavrix 97"
  for v in TVXHOME TVXSITE; do wine reg delete "$env_key" /v "$v" /f >/dev/null 2>&1; done
}

# --- the earlier installation -----------------------------------------------
clean_prefix
cp -r "$root/examples/earlier/drive_c/." "$drive_c/"
mkdir -p "$programs"
cp -r "$root/examples/earlier/programs/." "$programs/"
wine reg import "$(winepath -w "$root/examples/earlier/registry.reg")" >/dev/null 2>&1 ||
  { echo "installer-scenario: cannot import the earlier registry values" >&2; exit 1; }

environment_values >"$report_dir/registry-before.txt"
start_groups >"$report_dir/groups-before.txt"
cp "$drive_c/AUTOEXEC.BAT" "$report_dir/AUTOEXEC-before.BAT"
cp "$root/examples/new/client/instsite/environ.cfg" "$report_dir/environ-before.cfg"
rm -f "$report_dir"/window-*.bmp "$report_dir"/window-*.png "$report_dir"/windows.txt

# --- the installation ---------------------------------------------------------
# The installer runs in the background; the window driver waits for each of
# the assistant's two windows in turn, prints its texts, photographs it and
# presses OK (or, with --watch, leaves it to the user).
press=ok
wait_for=120
if [ $watch -eq 1 ]; then
  press=none
  wait_for=900
fi
wine "$installer" /S >"$report_dir/installer-output.txt" 2>&1 &
installer_pid=$!
drive() {
  local name=$1
  shift
  {
    echo "== $name"
    wine "$window_tool" "$@" --press "$press" --timeout "$wait_for" --shot "$(winepath -w "$report_dir/window-$name")" 2>&1 |
      tr -d '\r'
  } >>"$report_dir/windows.txt"
}
drive previous --title-prefix 'Previous version found in '
drive warning --title 'Important Warning'
wait "$installer_pid"
installer_status=$?

for bmp in "$report_dir"/window-*-1.bmp; do
  [ -f "$bmp" ] || continue
  png="${bmp%-1.bmp}.png"
  if command -v convert >/dev/null && convert "$bmp" "$png" 2>/dev/null; then
    rm -f "$bmp"
  fi
done

environment_values >"$report_dir/registry-after.txt"
start_groups >"$report_dir/groups-after.txt"
cp "$drive_c/AUTOEXEC.BAT" "$report_dir/AUTOEXEC-after.BAT" 2>/dev/null
cp "$drive_c/AUTOEXEC.OLD" "$report_dir/AUTOEXEC.OLD" 2>/dev/null
cp "$site_file" "$report_dir/environ-after.cfg" 2>/dev/null
cp "$new_dir/install.log" "$report_dir/install.log" 2>/dev/null

# --- the report -----------------------------------------------------------------
{
  echo "Tavrix installer scenario: earlier installation C:\\TAVRIX97, new one $new_dir_win"
  echo "installer exit status: $installer_status"
  echo
  echo "=== Registry HKCU\\Environment (TEMP and TMP left out)"
  echo "--- before"; cat "$report_dir/registry-before.txt"
  echo "--- after"; cat "$report_dir/registry-after.txt"
  echo
  echo "=== C:\\AUTOEXEC.BAT"
  show before "$report_dir/AUTOEXEC-before.BAT"
  show after "$report_dir/AUTOEXEC-after.BAT"
  show "C:\\AUTOEXEC.OLD (the backup)" "$report_dir/AUTOEXEC.OLD"
  echo
  echo "=== Site file $new_dir_win\\client\\instsite\\environ.cfg"
  show "before (as shipped)" "$report_dir/environ-before.cfg"
  show "after" "$report_dir/environ-after.cfg"
  echo
  echo "=== Start-menu groups ($programs_win)"
  echo "--- before"; cat "$report_dir/groups-before.txt"
  echo "--- after"; cat "$report_dir/groups-after.txt"
  echo
  echo "=== The programs, as the installer ran them (exit statuses)"
  tr -d '\r' <"$report_dir/install.log" 2>/dev/null || echo "(no install.log)"
  echo
  echo "=== The assistant's windows"
  cat "$report_dir/windows.txt" 2>/dev/null
  for png in "$report_dir"/window-*.png "$report_dir"/window-*.bmp; do
    [ -f "$png" ] && echo "screenshot: $png"
  done
} >"$report"

[ $check -eq 1 ] || exit "$installer_status"

# --- the checks of the end-to-end test ---------------------------------------
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
reg_value() {
  wine reg query "$env_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
[ "$installer_status" -eq 0 ] || fail "installer exit status $installer_status"
[ "$(reg_value TVXHOME)" = "$new_dir_win" ] || fail "TVXHOME in the registry is '$(reg_value TVXHOME)'"
wine reg query "$env_key" /v TVXSITE >/dev/null 2>&1 && fail "TVXSITE is still in the registry"
cmp -s "$report_dir/AUTOEXEC.OLD" "$root/examples/earlier/drive_c/AUTOEXEC.BAT" ||
  fail "C:\\AUTOEXEC.OLD does not hold the original C:\\AUTOEXEC.BAT"
expected_autoexec=$'@ECHO OFF\r\nREM Written by the Tavrix 97 installer.\r\nSET TVXHOME=C:\\TAVRIX97\r\npath c:\\windows;c:\\windows\\command;c:\\dos\r\nSET TEMP=C:\\TEMP\r\n'
cmp -s <(printf '%s' "$expected_autoexec") "$report_dir/AUTOEXEC-after.BAT" ||
  fail "C:\\AUTOEXEC.BAT after the installation is not the expected rewrite"
expected_site=$'[var]\r\nTVXSITE=Head office ##2\r\nTVXLANG = english\r\nTVXPRINTER = LPT1\r\n[path]\r\nHELP = $TVXHOME/help;$TVXHOME/client/help\r\n'
cmp -s <(printf '%s' "$expected_site") "$report_dir/environ-after.cfg" ||
  fail "the site environ.cfg is not the expected one"
for step in 'instassist (no argument) -> 0' 'instassist.exe" "C:\Tavrix" -> 0' \
  'setuservar.exe" TVXHOME "C:\Tavrix" -> 0' 'TVXSITE in the registry before regtocfg: Head office #2' \
  'regtocfg.exe" TVXSITE -> 0' 'TVXSITE in the registry after regtocfg: (none)'; do
  tr -d '\r' <"$report_dir/install.log" 2>/dev/null | grep -qF "$step" || fail "install.log lacks: $step"
done
windows=$(cat "$report_dir/windows.txt" 2>/dev/null)
for text in 'window 1: "Previous version found in C:\TAVRIX97"' \
  '- If you select this directory, setup will rename your old installation' \
  '    You MUST do so if you wish to run both versions.' \
  'window 1: "Important Warning"' \
  '  DO NOT select the default folder (Tavrix), but type a new one !'; do
  grep -qF -- "$text" <<<"$windows" || fail "the windows did not show: $text"
done
[ "$(grep -c '^pressed OK' <<<"$windows")" -eq 2 ] || fail "OK was not pressed in both windows"
grep -qx 'Tavrix 97' "$report_dir/groups-after.txt" || fail "the earlier Start-menu group is gone"
grep -qx 'Tavrix' "$report_dir/groups-after.txt" || fail "the new Start-menu group is missing"
ls "$report_dir"/window-previous.* >/dev/null 2>&1 || fail "no screenshot of the first window"
if [ $failed -ne 0 ]; then
  cat "$report"
else
  echo "ok: installer scenario"
fi
clean_prefix
exit $failed
