#!/usr/bin/env bash
# The Wine harness of the tests: a scratch prefix (never ~/.wine), one
# persistent wineserver for the run and an Xvfb display for windows.
#   wine-harness.sh DIR start       create the prefix if needed, start the server and display
#   wine-harness.sh DIR run CMD...  run a Windows program (or any command) inside the prefix
#   wine-harness.sh DIR stop        stop the server and the display
#   wine-harness.sh DIR env         print the environment lines, for sourcing
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
tvx_usage 2 "wine-harness.sh DIR start|run CMD...|stop|env" "$@"

dir=$1
cmd=$2
shift 2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export GTEST_COLOR=no
[ -f "$dir/display" ] && export DISPLAY=$(cat "$dir/display")

case "$cmd" in
start)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
    # wineboot leaves a desktop process behind that has no display (Xvfb
    # starts below); windows of later programs would land on it, unseen.
    # End the boot's own server and processes; the next one starts afresh.
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  # Daemons must not hold the caller's output open, or CTest waits for them.
  setsid wineserver -p </dev/null >/dev/null 2>&1
  # Xvfb picks a free display number itself and writes it once it listens,
  # so that harnesses started side by side never take the same one.
  rm -f "$dir/display.num"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$dir/display.num" </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$dir/display.num" ] && break
    sleep 0.1
  done
  n=$(tr -d '[:space:]' <"$dir/display.num")
  if [ -z "$n" ]; then
    echo "wine-harness: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  echo ":$n" >"$dir/display"
  # Let the server settle: the first program in a fresh prefix is slow.
  # It runs on the new display: the desktop process that Wine starts with
  # it keeps the display it was given, and without one every later window
  # would fail ("no driver could be loaded").
  export DISPLAY=":$n"
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
  exit 0
  ;;
run)
  # Output goes through files: a Wine service that the program starts
  # inherits them, never the caller's pipes.
  out=$(mktemp "$dir/run.XXXXXX")
  case "$1" in
  *.exe) wine "$@" </dev/null >"$out" 2>&1 ;;
  *) "$@" </dev/null >"$out" 2>&1 ;;
  esac
  rc=$?
  cat "$out"
  rm -f "$out"
  exit $rc
  ;;
stop)
  wineserver -k >/dev/null 2>&1
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
    rm -f "$dir/xvfb.pid" "$dir/display" "$dir/display.num"
  fi
  exit 0
  ;;
env)
  printf 'export WINEPREFIX=%q WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=%q\n' \
    "$WINEPREFIX" "$WINEDLLOVERRIDES"
  [ -n "${DISPLAY:-}" ] && printf 'export DISPLAY=%q\n' "$DISPLAY"
  exit 0
  ;;
*)
  echo "wine-harness: unknown command '$cmd'" >&2
  exit 2
  ;;
esac
