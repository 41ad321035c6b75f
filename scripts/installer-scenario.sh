#!/usr/bin/env bash
# The installer scenario of examples/: lays the sample earlier installation
# (examples/earlier) into the Wine prefix named by WINEPREFIX, runs the
# sample installer over it, then its uninstaller, and writes a report of
# what changed: the registry values of HKCU\Environment, C:\AUTOEXEC.BAT
# before and after, the site environ.cfg before and after, the Start-menu
# groups, the Add/Remove Programs entries, the installer's log of the
# programs' exit statuses and, attended, the windows shown (texts and a
# screenshot of each, frame and title bar included, beside the report).
# The report ends with one line per expected change, what happened and why,
# the machine after the uninstall beside the machine before, and a verdict;
# the script ends with 1 when an expected change is missing.
#
#   installer-scenario.sh WIN32_BUILD_DIR REPORT_DIR [--silent] [--check] [--watch]
#   installer-scenario.sh --verdict REPORT_DIR
#
# Attended (the default) the installer installs into its default, the
# per-user programs folder; it shows its pages and the assistant its two
# windows, and the window driver answers each in turn: the earlier
# installation's notice (OK), the directory page (Install), the warning
# (OK), the Start-menu page (Next) and the last page (Close).
# --silent run the installer in silent mode (/S, /D=C:\Program Files\Tavrix)
#          with nobody answering anything: the assistant shows no window,
#          the installer's log keeps what its windows say, and the
#          installer must end by itself within its time limit.
# --watch  attended, leave the windows to the user (a real display): they
#          are photographed and read, but the buttons are the user's.
# --check  also compare the installer's log and windows with what the
#          scenario must give, and clean the prefix up again (the
#          end-to-end test).
# --verdict only print the verdict of a report folder written before (what
#          the test of the verdict runs on a doctored copy).
# The caller provides WINEPREFIX, WINEARCH, WINEDEBUG and DISPLAY (the Wine
# harness's `env` gives them).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# --- the verdict ------------------------------------------------------------------
# verdict REPORT_DIR: one line per expected change, read from the files the
# scenario left in REPORT_DIR (nothing is asked of the prefix), then the
# verdict; status 1 when an expected change is missing.
verdict() {
  local d=$1 missing=0 found=0 line
  # shellcheck disable=SC1091
  source "$d/meta.txt"
  local before="$d/state-before" installed="$d/state-installed" back="$d/state-uninstalled"
  ok() { echo "ok: $*"; found=$((found + 1)); }
  missing() { echo "MISSING: $*"; missing=$((missing + 1)); }
  value_of() { sed -n "s/^$1 *REG_[A-Z_]* *//p" "$2"; }
  # judge FOUND MISSING COMMAND...: the change is there when COMMAND succeeds.
  judge() {
    local yes=$1 no=$2
    shift 2
    if "$@"; then ok "$yes"; else missing "$no"; fi
  }
  echo "=== What changed, and why"
  if [ "$installer_status" = 0 ]; then
    ok "the installer ended with 0: every step it checked succeeded"
  else
    missing "the installer ended with $installer_status, not 0 (install.log names the step that failed)"
  fi
  local home_before home_after
  home_before=$(value_of TVXHOME "$before/environment.txt")
  home_after=$(value_of TVXHOME "$installed/environment.txt")
  if [ "$home_after" = "$short_dir" ] && [ -n "$short_dir" ] && [ "$short_names_new" = yes ] &&
    ! grep -q '[ ,;$?]' <<<"$home_after"; then
    ok "TVXHOME: ${home_before:-(none)} -> $home_after: setuservar stored the short (8.3) form of $new_dir_win, which holds no blank, comma or semicolon for the suite's lists to split at"
  else
    missing "TVXHOME is '${home_after}', not the short form of $new_dir_win ('$short_dir')"
  fi
  if [ -z "$(value_of TVXSITE "$installed/environment.txt")" ]; then
    ok "TVXSITE: not in the registry after the installation: the installer wrote it there and regtocfg moved it into the site file"
  else
    missing "TVXSITE is still in the registry: regtocfg did not move it"
  fi
  local expected_autoexec=$'@ECHO OFF\r\nREM Written by the Tavrix 97 installer.\r\nSET TVXHOME=C:\\TAVRIX97\r\npath c:\\windows;c:\\windows\\command;c:\\dos\r\nSET TEMP=C:\\TEMP\r\n'
  judge "C:\\AUTOEXEC.BAT: C:\\TAVRIX97\\PROCDOS left the PATH line, the rest is as it was: instassist takes the earlier procdos out because a new directory was picked (its SET TVXHOME line is no PATH entry and stays)" \
    "C:\\AUTOEXEC.BAT after the installation is not the earlier file without C:\\TAVRIX97\\PROCDOS on its PATH" \
    cmp -s <(printf '%s' "$expected_autoexec") "$installed/AUTOEXEC.BAT"
  if [ -f "$installed/AUTOEXEC.OLD" ] && cmp -s "$installed/AUTOEXEC.OLD" "$before/AUTOEXEC.BAT"; then
    ok "C:\\AUTOEXEC.OLD: holds the earlier C:\\AUTOEXEC.BAT byte for byte: instassist's copy, made before it rewrote the file"
  else
    missing "C:\\AUTOEXEC.OLD does not hold the earlier C:\\AUTOEXEC.BAT"
  fi
  local expected_site=$'[var]\r\nTVXSITE=Head office ##2\r\nTVXLANG = english\r\nTVXPRINTER = LPT1\r\n[path]\r\nHELP = $TVXHOME/help;$TVXHOME/client/help\r\n'
  judge "site environ.cfg: TVXSITE=Head office ##2 replaced TVXSITE = unknown in [var]; the comments, blank lines and the /if block are gone (only its branch for WINDOWS, TVXPRINTER = LPT1, stays): regtocfg stores the whole file from what it loaded, and writes the # of the value doubled so that it reads back as one #" \
    "the site environ.cfg is not the stored file with TVXSITE=Head office ##2" \
    cmp -s <(printf '%s' "$expected_site") "$d/environ-after.cfg"
  if grep -qx "$start_folder/Tavrix shell.lnk" "$installed/groups.txt" && grep -qx 'Tavrix 97' "$installed/groups.txt"; then
    ok "Start menu: the folder \"$start_folder\" with \"Tavrix shell\" was added (the folder picked after the warning); \"Tavrix 97\" stays, because a new directory was picked: instassist removes the old group only when the earlier directory is picked"
  else
    missing "Start menu: no \"$start_folder/Tavrix shell.lnk\" beside \"Tavrix 97\""
  fi
  if grep -q "^ *DisplayVersion *REG_SZ *$version\$" "$installed/uninstall.txt" &&
    grep -q '^ *QuietUninstallString *REG_SZ *".*uninstall.exe" /S$' "$installed/uninstall.txt"; then
    ok "Add/Remove Programs: the entry Tavrix $version with its uninstall and quiet-uninstall commands was added under HKCU"
  else
    missing "Add/Remove Programs: no entry Tavrix $version with its uninstall commands"
  fi
  if [ -s "$d/install.log" ] && ! grep -q -e '-> [^0]' -e '-> 0[0-9]' -e '^Setup stopped' <(tr -d '\r' <"$d/install.log"); then
    ok "install.log: each program's step ended with status 0"
  else
    missing "install.log: a step did not end with 0 (or there is no log)"
  fi
  if [ "$uninstall_status" = 0 ] && grep -qx 'uninstalled' <(tr -d '\r' <"$d/uninstall.log" 2>/dev/null); then
    ok "the uninstaller ended with 0"
  else
    missing "the uninstaller ended with ${uninstall_status:-nothing}, or did not finish its log"
  fi
  local what file
  for what in "environment.txt:HKCU\\Environment" "AUTOEXEC.BAT:C:\\AUTOEXEC.BAT" "AUTOEXEC.OLD:C:\\AUTOEXEC.OLD" \
    "groups.txt:the Start menu" "uninstall.txt:the Add/Remove Programs list" "files.txt:drive C:"; do
    file=${what%%:*}
    if cmp -s "$before/$file" "$back/$file" 2>/dev/null || { [ ! -e "$before/$file" ] && [ ! -e "$back/$file" ]; }; then
      ok "after the uninstall, $(printf '%s' "${what#*:}") is as before the installation, byte for byte"
    else
      missing "after the uninstall, ${what#*:} is not as before the installation:"
      diff "$before/$file" "$back/$file" 2>&1 | head -20 | sed 's/^/    /'
    fi
  done
  echo
  if [ $missing -eq 0 ]; then
    echo "verdict: all $found expected changes found"
    return 0
  fi
  echo "verdict: $missing expected change(s) missing, $found found"
  return 1
}

if [ "${1:-}" = --verdict ]; then
  verdict "$2"
  exit $?
fi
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
old_dir="$drive_c/TAVRIX97"
env_key='HKCU\Environment'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
version=$(sed -n 's/^#define TVX_VERSION_TEXT "\(.*\)"$/\1/p' "$root/win/version.h")
start_folder=Tavrix
if [ $silent -eq 1 ]; then
  new_dir_win='C:\Program Files\Tavrix'
else
  # The installer's default: the per-user programs folder.
  local_app=$(wine cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  new_dir_win="$local_app\\Programs\\Tavrix"
fi
new_dir=$(winepath -u "$new_dir_win" 2>/dev/null)
new_dir=${new_dir%/}
site_file="$new_dir/client/instsite/environ.cfg"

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
# snapshot NAME: what the installation may change, in $report_dir/state-NAME:
# the registry values, C:\AUTOEXEC.BAT and C:\AUTOEXEC.OLD as they are, the
# Start menu, the Add/Remove Programs entries and every file of drive C:
# with its checksum (Wine's own folder, the temporary folders and the
# other tests' scratch folder left out).
snapshot() {
  local d="$report_dir/state-$1" f
  rm -rf "$d"
  mkdir -p "$d"
  environment_values >"$d/environment.txt"
  start_groups >"$d/groups.txt"
  for f in AUTOEXEC.BAT AUTOEXEC.OLD; do
    [ -f "$drive_c/$f" ] && cp "$drive_c/$f" "$d/$f"
  done
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' >"$d/uninstall.txt"
  (cd "$drive_c" && find . -path ./windows -prune -o -path ./tvxe2e -prune -o -path ./tvxlogs -prune \
    -o -path '*/Temp' -prune -o -type f -print0 | sort -z | xargs -0 -r md5sum;
    find . -path ./windows -prune -o -path ./tvxe2e -prune -o -path ./tvxlogs -prune \
      -o -path '*/Temp' -prune -o -type d -print | sort) >"$d/files.txt"
  return 0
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
  # Without an empty Programs folder of earlier runs, so that the
  # installation makes it and the uninstall must take it away again.
  rmdir "$(dirname "$new_dir")" 2>/dev/null
  rm -rf "$programs/Tavrix" "$programs/Tavrix 97"
  for v in TVXHOME TVXSITE; do wine reg delete "$env_key" /v "$v" /f >/dev/null 2>&1; done
  wine reg delete "$uninstall_key\\Tavrix" /f >/dev/null 2>&1
}

# --- the earlier installation -----------------------------------------------
clean_prefix
cp -r "$root/examples/earlier/drive_c/." "$drive_c/"
mkdir -p "$programs"
cp -r "$root/examples/earlier/programs/." "$programs/"
wine reg import "$(winepath -w "$root/examples/earlier/registry.reg")" >/dev/null 2>&1 ||
  { echo "installer-scenario: cannot import the earlier registry values" >&2; exit 1; }

snapshot before
cp "$root/examples/new/client/instsite/environ.cfg" "$report_dir/environ-before.cfg"
rm -f "$report_dir"/window-*.bmp "$report_dir"/window-*.png "$report_dir"/windows.txt \
  "$report_dir/install.log" "$report_dir/uninstall.log" "$report_dir/environ-after.cfg"

# --- the installation ---------------------------------------------------------
# Attended, the installer runs in the background; the window driver waits
# for each window in turn, prints its texts, photographs it and presses its
# default button (or, with --watch, leaves it to the user). Silent, nobody
# answers: the installer must end by itself within the time limit.
limit=120
if [ $silent -eq 1 ]; then
  mode=silent
  timeout "$limit" wine "$win32/bin/tvx_launch.exe" --keep-key \
    --cmdline "\"$(winepath -w "$installer")\" /S /D=$new_dir_win" >"$report_dir/installer-output.txt" 2>&1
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
  drive startmenu --title 'Tavrix Setup: Start Menu Folder'
  drive completed --title 'Tavrix Setup: Completed'
  wait "$installer_pid"
  installer_status=$?
fi
window_names="previous directory warning startmenu completed"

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
  for name in $window_names; do
    file=
    for f in "$report_dir/window-$name.png" "$report_dir/window-$name-1.bmp"; do
      [ -f "$f" ] && file=$f && break
    done
    [ -n "$file" ] || continue
    note=$(sed -n "/^== $name\$/,/^== /s/^screenshot .* (\(.*\))\$/\1/p" "$report_dir/windows.txt")
    echo "$name: $file ($note)"
  done
}

snapshot installed
cp "$site_file" "$report_dir/environ-after.cfg" 2>/dev/null
cp "$new_dir/install.log" "$report_dir/install.log" 2>/dev/null
# The short form that the suite was given, as the system forms it, and
# whether it names the new directory.
short_dir=$(sed -n 's/^directory: .*, given to the suite as \(.*\)\r$/\1/p' "$report_dir/install.log" 2>/dev/null)
short_names_new=no
if [ -n "$short_dir" ] && [ "$(winepath -u "$short_dir" 2>/dev/null | sed 's|/$||')" = "$new_dir" ]; then
  short_names_new=yes
fi

# --- the uninstall --------------------------------------------------------------
# As Windows runs it: the uninstaller copied out of the directory that it
# takes away, started with /S and _?=<directory> (NSIS's own way, which
# lets the caller wait for it and read its status).
uninstall_status=none
if [ -f "$new_dir/uninstall.exe" ]; then
  un_copy="$drive_c/windows/temp/tavrix-uninstall-$$.exe"
  cp "$new_dir/uninstall.exe" "$un_copy"
  timeout "$limit" wine "$win32/bin/tvx_launch.exe" --keep-key --set 'TMP=C:\windows\temp' --set 'TEMP=C:\windows\temp' \
    --cmdline "\"$(winepath -w "$un_copy")\" /S _?=$new_dir_win" >"$report_dir/uninstall-output.txt" 2>&1
  uninstall_status=$?
  rm -f "$un_copy"
  cp "$drive_c/windows/temp/tavrix-uninstall.log" "$report_dir/uninstall.log" 2>/dev/null
fi
snapshot uninstalled

cat >"$report_dir/meta.txt" <<META
installer_status=$installer_status
uninstall_status=$uninstall_status
new_dir_win='$new_dir_win'
short_dir='$short_dir'
short_names_new=$short_names_new
start_folder='$start_folder'
version='$version'
META

# --- the report -----------------------------------------------------------------
{
  echo "Tavrix installer scenario, $mode: earlier installation C:\\TAVRIX97, new one $new_dir_win"
  if [ $silent -eq 1 ]; then
    echo "the installer ran in silent mode (/S /D=$new_dir_win) with nobody answering; time limit $limit s"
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
  echo "uninstaller exit status: $uninstall_status"
  echo
  echo "=== Registry HKCU\\Environment (TEMP and TMP left out)"
  echo "--- before"; cat "$report_dir/state-before/environment.txt"
  echo "--- after the installation"; cat "$report_dir/state-installed/environment.txt"
  echo "--- after the uninstall"; cat "$report_dir/state-uninstalled/environment.txt"
  echo
  echo "=== C:\\AUTOEXEC.BAT"
  show before "$report_dir/state-before/AUTOEXEC.BAT"
  show "after the installation" "$report_dir/state-installed/AUTOEXEC.BAT"
  show "C:\\AUTOEXEC.OLD after the installation (the backup)" "$report_dir/state-installed/AUTOEXEC.OLD"
  show "after the uninstall" "$report_dir/state-uninstalled/AUTOEXEC.BAT"
  echo
  echo "=== Site file $new_dir_win\\client\\instsite\\environ.cfg"
  show "before (as shipped)" "$report_dir/environ-before.cfg"
  show "after" "$report_dir/environ-after.cfg"
  echo
  echo "=== Start-menu groups ($programs_win)"
  echo "--- before"; cat "$report_dir/state-before/groups.txt"
  echo "--- after the installation"; cat "$report_dir/state-installed/groups.txt"
  echo "--- after the uninstall"; cat "$report_dir/state-uninstalled/groups.txt"
  echo
  echo "=== Add/Remove Programs ($uninstall_key) after the installation"
  cat "$report_dir/state-installed/uninstall.txt"
  echo
  if [ $silent -eq 1 ]; then
    echo "=== The installer's log $new_dir_win\\install.log: the programs' exit statuses, and"
    echo "=== what the assistant's windows said (instassist /S writes them instead of showing them)"
  else
    echo "=== The installer's log $new_dir_win\\install.log: the programs' exit statuses"
  fi
  tr -d '\r' <"$report_dir/install.log" 2>/dev/null || echo "(no install.log)"
  echo
  echo "=== The uninstaller's log %TEMP%\\tavrix-uninstall.log"
  tr -d '\r' <"$report_dir/uninstall.log" 2>/dev/null || echo "(no uninstall log)"
  if [ $silent -eq 0 ]; then
    echo
    echo "=== The windows, as the window driver read and answered them"
    grep -v '^screenshot ' "$report_dir/windows.txt" 2>/dev/null
    echo
    echo "=== Screenshots of the windows (frame and title bar included)"
    screenshots
  fi
  echo
  verdict "$report_dir"
} >"$report"
verdict "$report_dir" >/dev/null
verdict_status=$?

[ $check -eq 1 ] || exit "$verdict_status"

# --- the checks of the end-to-end test ---------------------------------------
failed=$verdict_status
fail() {
  echo "FAIL: $*"
  failed=1
}
[ $verdict_status -eq 0 ] || fail "the verdict names a missing change"

# The whole log, byte for byte but for the installer's temporary folder,
# where the assistant runs from. Silent, it holds what the windows said.
s=$short_dir
expected_log="instassist (no argument) -> 0
"
if [ $silent -eq 1 ]; then
  expected_log+='Previous version found in C:\TAVRIX97
- If you select this directory, setup will rename your old installation
    and update it.
 
- If you select a new directory, setup will perform a new installation.
    You MUST do so if you wish to run both versions.
'
fi
expected_log+="directory: $new_dir_win, given to the suite as $s
"
if [ $silent -eq 1 ]; then
  expected_log+="\"instassist.exe\" \"$s\" /S -> 0
found tvxhome = C:\\TAVRIX97
found path C:\\WINDOWS;C:\\WINDOWS\\COMMAND;C:\\TAVRIX97\\PROCDOS;C:\\DOS
Important Warning
If you want to be able to continue using the previous version,
  DO NOT select the default folder (Tavrix), but type a new one !
"
else
  expected_log+="\"instassist.exe\" \"$s\" -> 0
"
fi
expected_log+="\"$s\\bin\\setuservar.exe\" TVXHOME \"$s\" -> 0
TVXSITE in the registry before regtocfg: Head office #2
\"$s\\bin\\regtocfg.exe\" TVXSITE -> 0
TVXSITE in the registry after regtocfg: (none)
Start-menu folder: $start_folder
installed; uninstaller: $new_dir_win\\uninstall.exe
"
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
    'window 1: "Tavrix Setup: Start Menu Folder"' \
    'window 1: "Tavrix Setup: Completed"'; do
    grep -qF -- "$text" <<<"$windows" || fail "the windows did not show: $text"
  done
  [ "$(grep -c '^pressed OK' <<<"$windows")" -eq 5 ] ||
    fail "the default button was not pressed in all five windows"
  # Each window photographed whole: frame and title bar on the picture.
  shots=$(screenshots)
  for name in $window_names; do
    grep -q "^$name: .*, title bar shown)\$" <<<"$shots" ||
      fail "no screenshot of the window '$name' with its title bar"
  done
fi

# The verdict must notice a change that is missing: on a copy of this
# report whose site file kept its shipped TVXSITE and whose uninstall left
# TVXHOME behind, it names both and ends with 1.
doctored=$(mktemp -d)
cp -r "$report_dir/." "$doctored/"
cp "$report_dir/environ-before.cfg" "$doctored/environ-after.cfg"
echo "TVXHOME    REG_SZ    $short_dir" >>"$doctored/state-uninstalled/environment.txt"
doctored_verdict=$(verdict "$doctored")
doctored_status=$?
rm -rf "$doctored"
[ $doctored_status -eq 1 ] || fail "the verdict of a doctored report ends with $doctored_status, not 1"
grep -q '^MISSING: the site environ.cfg' <<<"$doctored_verdict" ||
  fail "the verdict of a doctored report does not name the site file"
grep -q '^MISSING: after the uninstall, HKCU\\Environment' <<<"$doctored_verdict" ||
  fail "the verdict of a doctored report does not name TVXHOME left behind"
grep -q '^verdict: 2 expected change(s) missing' <<<"$doctored_verdict" ||
  fail "the verdict of a doctored report does not count two missing changes"

if [ $failed -ne 0 ]; then
  cat "$report"
else
  echo "ok: installer scenario, $mode"
fi
clean_prefix
exit $failed
