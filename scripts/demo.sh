#!/usr/bin/env bash
# The main command: installs what the machine lacks, builds the suite and
# the sample installer (the Windows build), lays the sample earlier
# installation of examples/ into a scratch Wine prefix, runs the installer
# over it twice, each time followed by its uninstaller, and prints what
# changed each time (registry, C:\AUTOEXEC.BAT, the site environ.cfg, the
# Start-menu groups, the Add/Remove Programs entry, the installer's and the
# uninstaller's logs), one line per expected change saying what happened
# and why, the machine after the uninstall against the machine before, and
# a verdict:
# 1. attended, into the installer's default (the per-user programs
#    folder): the installer's pages and the assistant's two windows are
#    shown; with a display (DISPLAY set) they appear on it and wait for you,
#    without one they appear on a virtual display and are answered for you.
#    Each window is photographed, frame and title bar included, beside the
#    report;
# 2. silent (/S /D=C:\Program Files\Tavrix), from the same earlier
#    installation, with nobody answering: no window, and the installer's
#    log keeps the texts.
# The command ends with a non-zero status when a verdict names a missing
# change. TVX_BUILD_ROOT chooses the build folder (default: build/ in the
# tree); the scratch prefix and the report are under $TVX_BUILD_ROOT/demo.
set -euo pipefail
source "$(dirname "$0")/usage.sh"
tvx_usage 0 "demo.sh (no arguments; TVX_BUILD_ROOT chooses the build folder)" "$@"
source "$(dirname "$0")/build.sh"

bash "$root/scripts/setup.sh"

tvx_build_win32

demo="$build/demo"
wine_dir="$demo/wine"
report_dir="$demo/report"
user_display=${DISPLAY:-}
# A fresh prefix each time, so that only the sample is in it.
harness="$root/scripts/wine-harness.sh"
"$harness" "$wine_dir" stop >/dev/null 2>&1 || true
rm -rf "$wine_dir" "$report_dir"
echo "demo: creating the scratch Wine prefix $wine_dir/prefix"
"$harness" "$wine_dir" start
trap '"$harness" "$wine_dir" stop' EXIT

eval "$("$harness" "$wine_dir" env)"
watch=()
if [ -n "$user_display" ]; then
  # Show the windows on the caller's display, and let the user answer them.
  # The prefix's desktop process keeps the display it started with (the
  # harness's virtual one): end this demo's server so that the next one,
  # and its desktop, start on the caller's display.
  export DISPLAY=$user_display
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  setsid wineserver -p </dev/null >/dev/null 2>&1
  watch=(--watch)
  echo "demo: the installer's pages and the assistant's windows will appear on $DISPLAY: answer each"
fi

status=0
echo "demo: 1. the installer, attended, over the earlier installation, then its uninstaller"
bash "$root/scripts/installer-scenario.sh" "$build/win32" "$report_dir/attended" "${watch[@]}" ||
  status=$?
cat "$report_dir/attended/report.txt"
echo
echo "demo: 2. the installer again, silent (/S /D=C:\\Program Files\\Tavrix), nobody answering, over the same earlier installation"
bash "$root/scripts/installer-scenario.sh" "$build/win32" "$report_dir/silent" --silent ||
  status=$?
cat "$report_dir/silent/report.txt"
echo
echo "demo: reports in $report_dir/attended and $report_dir/silent; the screenshots:"
ls "$report_dir"/attended/window-*.* 2>/dev/null | sed 's/^/  /'
exit "$status"
