#!/usr/bin/env bash
# The installer scenario of examples/: lays the sample earlier installation
# (examples/earlier) into the Wine prefix named by WINEPREFIX, runs the
# sample installer over it and writes a report of what changed: the
# registry values of HKCU\Environment, C:\AUTOEXEC.BAT before and after,
# the site environ.cfg before and after, the Start-menu groups, the
# installer's log of the programs' exit statuses and, attended, the windows
# shown (texts and a screenshot of each, frame and title bar included,
# beside the report).
#
#   installer-scenario.sh WIN32_BUILD_DIR REPORT_DIR [--silent] [--check] [--watch]
#
# Attended (the default) the installer shows its pages and the assistant
# its two windows; the window driver answers each in turn: the earlier
# installation's notice (OK), the directory page (Install), the warning
# (OK) and the last page (Close).
# --silent run the installer in silent mode (/S) with nobody answering
#          anything: the assistant shows no window, the installer's log
#          keeps what its windows say, and the installer must end by itself
#          within its time limit.
# --watch  attended, leave the windows to the user (a real display): they
#          are photographed and read, but the buttons are the user's.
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
silent=0
for a in "$@"; do
  case "$a" in
  --check) check=1 ;;
  --watch) watch=1 ;;
  --silent) silent=1 ;;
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

# Wine draws the frames and title bars itself (a virtual display has no
# window manager), so that the screenshots show each window whole.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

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
# Attended, the installer runs in the background; the window driver waits
# for each window in turn, prints its texts, photographs it and presses its
# default button (or, with --watch, leaves it to the user). Silent, nobody
# answers: the installer must end by itself within the time limit.
limit=120
if [ $silent -eq 1 ]; then
  mode=silent
  timeout "$limit" wine "$installer" /S >"$report_dir/installer-output.txt" 2>&1
  installer_status=$?
  if [ "$installer_status" -eq 124 ]; then
    # Whatever still waits for an answer would hold the prefix.
    wine taskkill /f /im instassist.exe >/dev/null 2>&1
  fi
else
  mode=attended
  press=ok
  wait_for=$limit
  if [ $watch -eq 1 ]; then
    press=none
    wait_for=900
  fi
  wine "$installer" >"$report_dir/installer-output.txt" 2>&1 &
  installer_pid=$!
  drive() {
    local name=$1
    shift
    {
      echo "== $name"
      wine "$window_tool" "$@" --press "$press" --timeout "$wait_for" \
        --shot "$(winepath -w "$report_dir/window-$name")" 2>&1 | tr -d '\r'
    } >>"$report_dir/windows.txt"
  }
  drive previous --title-prefix 'Previous version found in '
  drive directory --title 'Tavrix Setup: Installation Folder'
  drive warning --title 'Important Warning'
  drive completed --title 'Tavrix Setup: Completed'
  wait "$installer_pid"
  installer_status=$?
fi

# Each screenshot as a PNG where ImageMagick converts it.
for bmp in "$report_dir"/window-*-1.bmp; do
  [ -f "$bmp" ] || continue
  png="${bmp%-1.bmp}.png"
  if [ -x /usr/bin/convert ] && /usr/bin/convert "$bmp" "$png" 2>/dev/null; then
    rm -f "$bmp"
  fi
done
# screenshots: where each window's picture is, with what the driver saw of
# it (size, title bar).
screenshots() {
  local name file note
  for name in previous directory warning completed; do
    file=
    for f in "$report_dir/window-$name.png" "$report_dir/window-$name-1.bmp"; do
      [ -f "$f" ] && file=$f && break
    done
    [ -n "$file" ] || continue
    note=$(sed -n "/^== $name\$/,/^== /s/^screenshot .* (\(.*\))\$/\1/p" "$report_dir/windows.txt")
    echo "$name: $file ($note)"
  done
}

environment_values >"$report_dir/registry-after.txt"
start_groups >"$report_dir/groups-after.txt"
cp "$drive_c/AUTOEXEC.BAT" "$report_dir/AUTOEXEC-after.BAT" 2>/dev/null
cp "$drive_c/AUTOEXEC.OLD" "$report_dir/AUTOEXEC.OLD" 2>/dev/null
cp "$site_file" "$report_dir/environ-after.cfg" 2>/dev/null
cp "$new_dir/install.log" "$report_dir/install.log" 2>/dev/null

# --- the report -----------------------------------------------------------------
{
  echo "Tavrix installer scenario, $mode: earlier installation C:\\TAVRIX97, new one $new_dir_win"
  if [ $silent -eq 1 ]; then
    echo "the installer ran in silent mode (/S) with nobody answering; time limit $limit s"
  elif [ $watch -eq 1 ]; then
    echo "the installer ran attended; its pages and the assistant's windows were yours to answer"
  else
    echo "the installer ran attended; the window driver answered its pages and the assistant's windows"
  fi
  if [ "$installer_status" -eq 124 ] && [ $silent -eq 1 ]; then
    echo "installer exit status: none, it did not end within $limit s"
  else
    echo "installer exit status: $installer_status"
  fi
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
  if [ $silent -eq 1 ]; then
    echo "=== The installer's log $new_dir_win\\install.log: the programs' exit statuses, and"
    echo "=== what the assistant's windows said (instassist /S writes them instead of showing them)"
  else
    echo "=== The installer's log $new_dir_win\\install.log: the programs' exit statuses"
  fi
  tr -d '\r' <"$report_dir/install.log" 2>/dev/null || echo "(no install.log)"
  if [ $silent -eq 0 ]; then
    echo
    echo "=== The windows, as the window driver read and answered them"
    grep -v '^screenshot ' "$report_dir/windows.txt" 2>/dev/null
    echo
    echo "=== Screenshots of the windows (frame and title bar included)"
    screenshots
  fi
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
if [ "$installer_status" -eq 124 ] && [ $silent -eq 1 ]; then
  fail "the silent installer did not end within $limit s"
fi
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

# The whole log, byte for byte but for the installer's temporary folder,
# where the assistant runs from. Silent, it holds what the windows said.
if [ $silent -eq 1 ]; then
  expected_log='instassist (no argument) -> 0
Previous version found in C:\TAVRIX97
- If you select this directory, setup will rename your old installation
    and update it.
 
- If you select a new directory, setup will perform a new installation.
    You MUST do so if you wish to run both versions.
"instassist.exe" "C:\Tavrix" /S -> 0
found tvxhome = C:\TAVRIX97
found path C:\WINDOWS;C:\WINDOWS\COMMAND;C:\TAVRIX97\PROCDOS;C:\DOS
Important Warning
If you want to be able to continue using the previous version,
  DO NOT select the default folder (Tavrix), but type a new one !
'
else
  expected_log='instassist (no argument) -> 0
"instassist.exe" "C:\Tavrix" -> 0
'
fi
expected_log+='"C:\Tavrix\bin\setuservar.exe" TVXHOME "C:\Tavrix" -> 0
TVXSITE in the registry before regtocfg: Head office #2
"C:\Tavrix\bin\regtocfg.exe" TVXSITE -> 0
TVXSITE in the registry after regtocfg: (none)
'
if ! cmp -s <(printf '%s' "$expected_log" | sed 's/$/\r/') \
  <(sed 's/^"[^"]*\\instassist\.exe"/"instassist.exe"/' "$report_dir/install.log" 2>/dev/null); then
  fail "install.log is not the expected one:"
  diff <(printf '%s' "$expected_log") <(tr -d '\r' <"$report_dir/install.log" 2>/dev/null)
fi

if [ $silent -eq 0 ]; then
  windows=$(cat "$report_dir/windows.txt" 2>/dev/null)
  for text in 'window 1: "Previous version found in C:\TAVRIX97"' \
    '- If you select this directory, setup will rename your old installation' \
    '    You MUST do so if you wish to run both versions.' \
    'window 1: "Tavrix Setup: Installation Folder"' \
    'window 1: "Important Warning"' \
    '  DO NOT select the default folder (Tavrix), but type a new one !' \
    'window 1: "Tavrix Setup: Completed"'; do
    grep -qF -- "$text" <<<"$windows" || fail "the windows did not show: $text"
  done
  [ "$(grep -c '^pressed OK' <<<"$windows")" -eq 4 ] ||
    fail "the default button was not pressed in all four windows"
  # Each window photographed whole: frame and title bar on the picture.
  shots=$(screenshots)
  for name in previous directory warning completed; do
    grep -q "^$name: .*, title bar shown)\$" <<<"$shots" ||
      fail "no screenshot of the window '$name' with its title bar"
  done
fi
grep -qx 'Tavrix 97' "$report_dir/groups-after.txt" || fail "the earlier Start-menu group is gone"
grep -qx 'Tavrix' "$report_dir/groups-after.txt" || fail "the new Start-menu group is missing"
if [ $failed -ne 0 ]; then
  cat "$report"
else
  echo "ok: installer scenario, $mode"
fi
clean_prefix
exit $failed
