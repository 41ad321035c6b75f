#!/usr/bin/env bash
# The main command: installs what the machine lacks, builds the suite and
# the sample installer (the Windows build), lays the sample earlier
# installation of examples/ into a scratch Wine prefix, runs the installer
# in silent mode and prints what changed (registry, C:\AUTOEXEC.BAT, the
# site environ.cfg, the Start-menu groups). With a display (DISPLAY set) the
# assistant's windows appear on it and wait for you to press OK; without one
# they appear on a virtual display, OK is pressed for you, and a screenshot
# of each window is saved beside the report.
# TVX_BUILD_ROOT chooses the build folder (default: build/ in the tree); the
# scratch prefix and the report are under $TVX_BUILD_ROOT/demo.
set -euo pipefail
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
  echo "demo: the assistant's windows will appear on $DISPLAY: press OK in each"
fi

echo "demo: running the installer in silent mode over the earlier installation"
status=0
bash "$root/scripts/installer-scenario.sh" "$build/win32" "$report_dir" "${watch[@]}" || status=$?
cat "$report_dir/report.txt"
echo
echo "demo: report and screenshots in $report_dir"
exit "$status"
