#!/usr/bin/env bash
# instassist's unattended runs, with /S as the last argument. Each case is
# run twice from the same machine: once attended, the window driver pressing
# OK in every window, once with /S. The run with /S shows no window, ends
# with status 0, leaves C:\AUTOEXEC.BAT, C:\AUTOEXEC.OLD and the Start-menu
# groups exactly as the attended run left them, and writes on its standard
# output what the attended run printed and showed: its trace lines, then
# each window's title and rows. /S counts only as the exact last argument.
#   unattended.sh WIN32_BIN ARTIFACTS
source "$(dirname "$0")/../assistant/lib.sh"

programs_folder
group="$PROGRAMS/Tavrix 97"

# The machine of a case: "earlier" is an earlier installation C:\app named
# by the registry, with its procdos on the PATH of C:\AUTOEXEC.BAT and the
# Start-menu group "Tavrix 97"; "none" is the same without the installation.
prepare() {
  reset_state
  rm -rf "$group"
  mkdir -p "$group"
  printf 'shortcut' >"$group/Tavrix.lnk"
  printf '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\nPATH C:\\WINDOWS;C:\\APP\\PROCDOS;C:\\DOS\r\n' \
    >"$C/AUTOEXEC.BAT"
  if [ "$1" == earlier ]; then
    make_installation app
    registry_home 'C:\app'
  fi
}
# What the run left: both files byte for byte and the group's content.
machine_state() {
  local f
  for f in AUTOEXEC.BAT AUTOEXEC.OLD; do
    echo "== $f"
    if [ -f "$C/$f" ]; then od -An -c "$C/$f"; else echo "(none)"; fi
  done
  echo "== group"
  if [ -d "$group" ]; then (cd "$group" && ls -A); else echo "(none)"; fi
}
# What an attended run printed (lines that are not the driver's), then the
# title and rows of each window it showed, as the driver read them.
attended_texts() {
  printf '%s\n' "$out" | grep -v -e '^window [0-9]*: ' -e '^  ' -e '^pressed OK$' \
    -e '^screenshot ' -e '^windows: ' || true
  printf '%s\n' "$out" | sed -n -e 's/^window [0-9]*: "\(.*\)" class .*$/\1/p' \
    -e 's/^  Static id 1[0-9][0-9] "\(.*\)"$/\1/p'
}
# What an unattended run printed, the driver's count left out.
unattended_texts() {
  printf '%s\n' "$out" | grep -v '^windows: ' || true
}

# same_as_attended NAME MACHINE WINDOWS ARGS...: the case NAME on MACHINE,
# whose attended run shows WINDOWS windows.
same_as_attended() {
  local name=$1 machine=$2 want=$3
  shift 3
  prepare "$machine"
  run_assistant "unattended-$name-attended" ok key "$@"
  expect_eq "$name: the attended run shows $want window(s)" "$want" "$(windows_seen)"
  local texts state
  texts=$(attended_texts)
  state=$(machine_state)

  prepare "$machine"
  run_assistant "unattended-$name" ok key "$@" /S
  expect_eq "$name /S: status" 0 "$status"
  expect_eq "$name /S: no window" 0 "$(windows_seen)"
  expect_eq "$name /S: the texts on standard output" "$texts" "$(unattended_texts)"
  expect_eq "$name /S: the machine as the attended run left it" "$state" "$(machine_state)"
}

same_as_attended notice earlier 1
same_as_attended warning earlier 1 'C:\new'
same_as_attended earlier-picked earlier 0 'c:\APP'
same_as_attended first-of-two-differs earlier 1 'C:\new' 'C:\app'
same_as_attended first-of-two-equal earlier 0 'C:\app' 'C:\new'
same_as_attended quoted-empty earlier 1 ''
same_as_attended no-earlier none 0
same_as_attended no-earlier-argument none 0 'C:\new'

# The texts themselves, as an installer's log keeps them (CR LF, the
# program's text stream).
prepare earlier
expect_eq "bytes: trace lines, title and rows, each ending with CR LF" \
  "$(printf 'found tvxhome = C:\\APP\r\nfound path C:\\WINDOWS;C:\\APP\\PROCDOS;C:\\DOS\r\nImportant Warning\r\nIf you want to be able to continue using the previous version,\r\n  DO NOT select the default folder (Tavrix), but type a new one !\r\n' | od -An -c)" \
  "$(timeout 60 wine "$LAUNCH" --keep-key "$INSTASSIST" 'C:\new' /S 2>&1 | od -An -c)"
prepare earlier
expect_eq "bytes: the notice" \
  "$(printf 'Previous version found in C:\\app\r\n- If you select this directory, setup will rename your old installation\r\n    and update it.\r\n \r\n- If you select a new directory, setup will perform a new installation.\r\n    You MUST do so if you wish to run both versions.\r\n' | od -An -c)" \
  "$(timeout 60 wine "$LAUNCH" --keep-key "$INSTASSIST" /S 2>&1 | od -An -c)"

# show_message itself, unattended: the title and the rows verbatim, an
# empty row as an empty line, the result that of OK, no window left.
PROBE=$(winpath "$BIN/message_probe.exe")
out=$(timeout 60 wine "$WINDOW" --timeout 30 -- "$PROBE" --unattended 'Title 100% %s' 'row one' '' \
  '  row & three' 2>&1 | tr -d '\r')
expect_eq "show_message unattended: what it writes and returns" 'Title 100% %s
row one

  row & three
show_message: 1
open windows: 0
event loop: 0
windows: 0' "$out"

# /S elsewhere, or in another letter case, is an ordinary argument: the
# window is shown (the driver presses OK). /S twice: only the last is taken
# off, and the first is the picked directory.
slash_case() {
  local name=$1 want=$2
  shift 2
  prepare earlier
  run_assistant "unattended-$name" ok key "$@"
  expect_eq "$name: status" 0 "$status"
  expect_eq "$name: windows" "$want" "$(windows_seen)"
}
slash_case not-last 1 /S 'C:\app'
slash_case lower-case 1 'C:\new' /s
prepare earlier
run_assistant unattended-twice ok key /S /S
expect_eq "twice: no window" 0 "$(windows_seen)"
expect_contains "twice: the first /S is the picked directory, which differs" \
  "Important Warning" "$out"

# Without a standard output: the texts are lost, the work is done, and the
# program ends by itself (a window would wait here for good).
prepare earlier
timeout 60 wine "$INSTASSIST" 'C:\new' /S </dev/null >/dev/null 2>&1
expect_eq "no standard output: status" 0 "$?"
expect_file "no standard output: the PATH rewritten" "$C/AUTOEXEC.BAT" \
  '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\npath c:\\windows;c:\\dos\r\n'

rm -rf "$group"
reset_state
finish
