#!/usr/bin/env bash
# show_message itself, through the message probe: 1 when the window is
# closed with OK, 0 when it is closed otherwise; no kit window is left open
# afterwards, so the event loop returns at once. The title is shown
# verbatim and the rows as given, also none at all.
source "$(dirname "$0")/lib.sh"

PROBE=$(winpath "$BIN/message_probe.exe")
probe() {
  local name=$1 press=$2
  shift 2
  rm -f "$ART/$name"-*.bmp
  out=$(timeout 120 wine "$WINDOW" --timeout 60 --press "$press" --shot "$(winpath "$ART/$name")" \
    -- "$PROBE" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  [ -f "$ART/$name-1.bmp" ] && [ -x /usr/bin/convert ] &&
    /usr/bin/convert "$ART/$name-1.bmp" "$ART/$name-1.png" 2>/dev/null
  return 0
}

probe message-ok ok 'Title 100% %s %d' 'row one' '' '  row & three'
expect_eq "OK: status" 0 "$status"
expect_contains "OK: result 1" "show_message: 1" "$out"
expect_contains "OK: no window left open" "open windows: 0" "$out"
expect_contains "OK: the event loop returns" "event loop: 0" "$out"
expect_eq "OK: the window" 'window 1: "Title 100% %s %d" class #32770
  Static id 20 "" [icon exclamation]
  Static id 100 "row one"
  Static id 101 ""
  Static id 102 "  row & three"
  Button id 1 "OK" [default]' "$(printf '%s\n' "$out" | sed -n '/^window 1:/,/^  Button/p')"

probe message-close close 'Closed' 'a line'
expect_contains "close box: result 0" "show_message: 0" "$out"
expect_contains "close box: no window left open" "open windows: 0" "$out"

probe message-empty ok 'No lines'
expect_contains "no lines: result 1" "show_message: 1" "$out"
expect_eq "no lines: title, icon and button only" 'window 1: "No lines" class #32770
  Static id 20 "" [icon exclamation]
  Button id 1 "OK" [default]' "$(printf '%s\n' "$out" | sed -n '/^window 1:/,/^  Button/p')"
finish
