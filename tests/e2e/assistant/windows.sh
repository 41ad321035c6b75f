#!/usr/bin/env bash
# instassist's message windows under Xvfb, as the window driver reads them:
# title, exclamation icon, one row per line, the default OK button; pressed
# or closed, the program ends with status 0. Both modes show exactly the
# windows they should, and none where they should not. Each window is kept
# as a screenshot in the artifacts folder.
source "$(dirname "$0")/lib.sh"

notice='window 1: "Previous version found in C:\app" class #32770
  Static id 20 "" [icon exclamation]
  Static id 100 "- If you select this directory, setup will rename your old installation"
  Static id 101 "    and update it."
  Static id 102 " "
  Static id 103 "- If you select a new directory, setup will perform a new installation."
  Static id 104 "    You MUST do so if you wish to run both versions."
  Button id 1 "OK" [default]'
warning='window 1: "Important Warning" class #32770
  Static id 20 "" [icon exclamation]
  Static id 100 "If you want to be able to continue using the previous version,"
  Static id 101 "  DO NOT select the default folder (Tavrix), but type a new one !"
  Button id 1 "OK" [default]'

listing() {
  printf '%s\n' "$out" | sed -n '/^window 1:/,/^  Button/p'
}
expect_screenshot() {
  if [ -s "$ART/$1-1.bmp" ]; then
    pass "$1: screenshot $ART/$1-1.bmp"
  else
    fail "$1: no screenshot"
  fi
}
earlier_installation() {
  reset_state
  make_installation app
  registry_home 'C:\app'
}

# No arguments.
reset_state
run_assistant no-earlier ok key
expect_eq "no arguments, no earlier installation: status" 0 "$status"
expect_eq "no arguments, no earlier installation: no window" 0 "$(windows_seen)"

for press in ok close; do
  earlier_installation
  run_assistant "notice-$press" "$press" key
  expect_eq "notice ($press): status" 0 "$status"
  expect_eq "notice ($press): one window" 1 "$(windows_seen)"
  expect_eq "notice ($press): title, icon, rows, button" "$notice" "$(listing)"
  expect_screenshot "notice-$press"
done

# A new directory picked: the PATH rewrite runs, then the warning.
for press in ok close; do
  earlier_installation
  run_assistant "warning-$press" "$press" key 'C:\new'
  expect_eq "warning ($press): status" 0 "$status"
  expect_eq "warning ($press): one window" 1 "$(windows_seen)"
  expect_eq "warning ($press): title, icon, rows, button" "$warning" "$(listing)"
  expect_screenshot "warning-$press"
done

# argument cases: NAME, the expected number of warning windows, arguments
arg_case() {
  local name=$1 want=$2
  shift 2
  earlier_installation
  run_assistant "args-$name" ok key "$@"
  expect_eq "$name: status" 0 "$status"
  expect_eq "$name: windows" "$want" "$(windows_seen)"
  if [ "$want" -eq 1 ]; then
    expect_eq "$name: the warning" "$warning" "$(listing)"
  fi
}
arg_case same-but-case 0 'c:\APP'
arg_case trailing-backslash 1 'C:\app\'
arg_case forward-slash 1 'C:/app'
arg_case first-of-two-equal 0 'C:\app' 'C:\new'
arg_case first-of-two-differs 1 'C:\new' 'C:\app'
arg_case quoted-empty 1 ''

# The kit's own splitting of the raw command line: a word followed by a
# quoted text makes two arguments, so the first is exactly C:\app.
earlier_installation
out=$(timeout 120 wine "$LAUNCH" --keep-key "$WINDOW" --timeout 60 \
  --cmdline "\"$INSTASSIST\" C:\\app\"C:\\new\"" 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
expect_eq "raw command line: status" 0 "$status"
expect_eq "raw command line: word then quoted text, the first is the earlier directory" 0 \
  "$(windows_seen)"

# The driver's other mode, as an installer scenario uses it: instassist
# started on its own, its window found by its title.
earlier_installation
timeout 120 wine "$INSTASSIST" </dev/null >/dev/null 2>&1 &
pid=$!
out=$(timeout 90 wine "$WINDOW" --timeout 60 --title-prefix 'Previous version found in ' \
  --press ok 2>&1 | tr -d '\r')
driver_status=${PIPESTATUS[0]}
wait $pid
status=$?
expect_eq "found by title: driver status" 0 "$driver_status"
expect_eq "found by title: the window" "$notice" "$(listing)"
expect_eq "found by title: instassist status" 0 "$status"

# A long earlier directory: the notice's title shows whole in the caption,
# measured in the caption's own font, and the window stays on the work
# area; a title longer than the work area is as wide as the work area.
long_dir='app\Tavrix installations kept for the accounting department\release 1997'
longer_dir="app\\$(printf 'very-long-folder-name-%.0s' $(seq 9))x"
for dir in "$long_dir" "$longer_dir"; do
  earlier_installation
  make_installation "${dir//\\//}"
  registry_home "C:\\$dir"
  out=$(timeout 120 wine "$LAUNCH" --keep-key "$WINDOW" --timeout 60 --caption --press ok \
    -- "$INSTASSIST" 2>&1 | tr -d '\r')
  expect_contains "title of ${#dir} characters: the notice" "window 1: \"Previous version found in C:\\$dir\"" "$out"
  expect_contains "title of ${#dir} characters: on the work area" "caption within the work area" "$out"
  read -r title_w room < <(printf '%s\n' "$out" | sed -n 's/^caption title \([0-9]*\) room \([0-9]*\)$/\1 \2/p')
  if [ "$dir" = "$long_dir" ]; then
    [ -n "$title_w" ] && [ "$title_w" -le "$room" ] && pass "title of ${#dir} characters: whole in the caption ($title_w <= $room)" ||
      fail "title of ${#dir} characters: $title_w pixels of title, $room of room in the caption"
  else
    [ -n "$title_w" ] && [ "$title_w" -gt "$room" ] && pass "title of ${#dir} characters: longer than the work area" ||
      fail "title of ${#dir} characters: expected more title ($title_w) than room ($room)"
  fi
done

# /? prints the usage line on standard output, changes nothing, status 0.
earlier_installation
printf 'PATH C:\\APP\\PROCDOS\r\n' >"$C/AUTOEXEC.BAT"
out=$(timeout 120 wine "$LAUNCH" --keep-key "$WINDOW" --timeout 30 -- "$INSTASSIST" '/?' 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
expect_eq "/?: status" 0 "$status"
expect_eq "/?: the usage line, no window" 'Usage: instassist [picked installation directory] [/S]
windows: 0' "$out"
expect_file "/?: C:\\AUTOEXEC.BAT untouched" "$C/AUTOEXEC.BAT" 'PATH C:\\APP\\PROCDOS\r\n'
expect_no_file "/?: no backup" "$C/AUTOEXEC.OLD"

# An argument but no earlier installation: nothing happens.
reset_state
printf 'SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\PROCDOS\r\n' >"$C/AUTOEXEC.BAT"
run_assistant no-earlier-arg ok key 'C:\new'
expect_eq "argument, no earlier installation: status" 0 "$status"
expect_eq "argument, no earlier installation: no window" 0 "$(windows_seen)"
expect_file "argument, no earlier installation: file untouched" "$C/AUTOEXEC.BAT" \
  'SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\PROCDOS\r\n'
expect_no_file "argument, no earlier installation: no backup" "$C/AUTOEXEC.OLD"

reset_state
finish
