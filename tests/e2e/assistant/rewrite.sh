#!/usr/bin/env bash
# The C:\AUTOEXEC.BAT PATH rewrite of instassist (a new directory picked),
# byte for byte: the reader's path-mode and set-mode grammar as the trace
# lines show it, the rewrite table, the backup C:\AUTOEXEC.OLD, what Wine's
# own command interpreter makes of the new file, and that a backup that
# cannot be made or a file that cannot be read changes nothing and is
# named in a trace line.
source "$(dirname "$0")/lib.sh"

BAT="$C/AUTOEXEC.BAT"
OLD="$C/AUTOEXEC.OLD"

# rewrite_run NAME: instassist with a new directory, the earlier one being
# C:\app (registry); the warning window is answered with OK.
rewrite_run() {
  run_assistant "rewrite-$1" ok key 'C:\new'
  traces=$(printf '%s\n' "$out" | grep '^found ' || true)
}
setup_machine() {
  reset_state
  make_installation app
  registry_home 'C:\app'
}
expect_warning_only() {
  expect_eq "$1: status" 0 "$status"
  expect_eq "$1: one window" 1 "$(windows_seen)"
  expect_contains "$1: the warning" 'window 1: "Important Warning"' "$out"
}

# The reader in path mode: each row is the file after its TVXHOME line;
# none mentions C:\app, so only the trace lines come and nothing changes.
path_rows=(
  'PATH C:\\DOS;C:\\WIN\r\n|C:\DOS;C:\WIN'
  'SET PATH=C:\\DOS\r\n|C:\DOS'
  'PATH = C:\\DOS\r\n|C:\DOS'
  'PATH C:\\DOS; C:\\WIN\r\n|C:\DOS;'
  'PATH C:\\ONE\r\npath c:\\two\r\n|C:\TWO'
  'path c:\\dos\n|C:\DOS'
)
for row in "${path_rows[@]}"; do
  content=${row%%|*}
  value=${row#*|}
  setup_machine
  printf "SET TVXHOME=C:\\\\APP\r\n$content" >"$BAT"
  rewrite_run path-grammar
  expect_eq "path mode '$content': traces" "found tvxhome = C:\\APP
found path $value" "$traces"
  expect_file "path mode '$content': file unchanged" "$BAT" "SET TVXHOME=C:\\\\APP\r\n$content"
  expect_no_file "path mode '$content': no backup" "$OLD"
  expect_warning_only "path mode '$content'"
done

# The reader in set mode, as the first trace line shows it (no trace line:
# not found). Each row is the whole file, with a PATH line that does not
# mention C:\app appended.
set_rows=(
  'REM SET TVXHOME=C:\\OLD\r\n|'
  'SET TVXHOME=C:\\NEW REM OLD\r\n|C:\NEW'
  'set tvxhome = c:\\app\r\n|C:\APP'
  'SET TVXHOME=C:\\APP\r\nSET PATH=%%TVXHOME%%\\PROCDOS;%%PATH%%\r\n|'
)
for row in "${set_rows[@]}"; do
  content=${row%%|*}
  value=${row#*|}
  setup_machine
  printf "$content" >"$BAT"
  rewrite_run set-grammar
  if [ -z "$value" ]; then
    expect_eq "set mode '$content': no trace" "" "$traces"
  else
    expect_eq "set mode '$content': traces" "found tvxhome = $value" "$traces"
  fi
  expect_file "set mode '$content': file unchanged" "$BAT" "$content"
  expect_no_file "set mode '$content': no backup" "$OLD"
  expect_warning_only "set mode '$content'"
done

setup_machine
rewrite_run no-file
expect_eq "no AUTOEXEC.BAT: no trace" "" "$traces"
expect_no_file "no AUTOEXEC.BAT: none made" "$BAT"
expect_no_file "no AUTOEXEC.BAT: no backup" "$OLD"
expect_warning_only "no AUTOEXEC.BAT"

# The rewrite table: every row a line of one file; an earlier backup is
# replaced.
table_before='PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN\r\nPATH C:\\APP\\PROCDOS;C:\\DOS\r\nPATH=C:\\APP\\PROCDOS;C:\\DOS\r\nSET PATH=C:\\DOS;C:\\APP\\PROCDOS\r\nPATH C:\\APP\\PROCDOS\r\nPATH C:\\DOS;C:\\APP\\PROCDOS\\BIN;C:\\WIN\r\nPATH C:\\APP\\PROCDOS;C:\\APP\\PROCDOS;C:\\DOS\r\nREM PATH C:\\APP\\PROCDOS\r\nSET TVXHOME=C:\\APP\r\n'
table_after='path c:\\dos;c:\\win\r\npath c:\\dos\r\npath=;c:\\dos\r\nset path=c:\\dos\r\npath \r\npath c:\\dos;c:\\win\r\npath c:\\app\\procdos;c:\\dos\r\nREM PATH C:\\APP\\PROCDOS\r\nSET TVXHOME=C:\\APP\r\n'
setup_machine
printf "$table_before" >"$BAT"
printf 'an earlier backup\r\n' >"$OLD"
rewrite_run table
expect_eq "table: traces" 'found tvxhome = C:\APP
found path C:\APP\PROCDOS;C:\APP\PROCDOS;C:\DOS' "$traces"
expect_file "table: new AUTOEXEC.BAT" "$BAT" "$table_after"
expect_file "table: AUTOEXEC.OLD is the earlier file" "$OLD" "$table_before"
expect_no_leftovers "table: no temporary or lock file left"
expect_eq "table: nothing printed but the traces" "" \
  "$(printf '%s\n' "$out" | grep -v -e '^found ' -e '^window' -e '^  ' -e '^pressed ' -e '^screenshot ')"
expect_warning_only "table"

# Bare line feeds come out as CR LF, the Ctrl-Z that ends the backup is not
# copied, unchanged lines keep their case.
setup_machine
printf 'Rem Keep This\nSET TVXHOME=C:\\APP\nPATH C:\\APP\\PROCDOS;C:\\DOS\n\032' >"$BAT"
rewrite_run line-feeds
expect_file "line feeds: new file" "$BAT" 'Rem Keep This\r\nSET TVXHOME=C:\\APP\r\npath c:\\dos\r\n'
expect_file "line feeds: backup as it was" "$OLD" 'Rem Keep This\nSET TVXHOME=C:\\APP\nPATH C:\\APP\\PROCDOS;C:\\DOS\n\032'

# The PATH mentions the earlier directory but holds no procdos entry: the
# backup is made and the file copied with no line changed.
setup_machine
printf 'SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n' >"$BAT"
rewrite_run no-entry
expect_file "no entry: copied unchanged" "$BAT" 'SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n'
expect_file "no entry: backup" "$OLD" 'SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n'

# A PATH line longer than 511 characters reaches the new file whole.
setup_machine
long_tail=''
for i in $(seq 70); do long_tail+=";C:\\\\TOOLS\\\\T$i"; done
printf "SET TVXHOME=C:\\\\APP\r\nPATH C:\\\\DOS;C:\\\\APP\\\\PROCDOS$long_tail\r\n" >"$BAT"
line_length=$(sed -n 2p "$BAT" | wc -c)
[ "$line_length" -gt 600 ] && pass "long line: $line_length bytes" || fail "long line too short"
rewrite_run long-line
lower_tail=$(printf '%s' "$long_tail" | tr 'A-Z' 'a-z')
expect_file "long line: changed whole" "$BAT" "SET TVXHOME=C:\\\\APP\r\npath c:\\\\dos$lower_tail\r\n"

# A backup that cannot be made (a folder in the place of C:\AUTOEXEC.OLD,
# which cannot be replaced by a file) changes nothing: the file stays as it
# was.
setup_machine
printf "$table_before" >"$BAT"
mkdir -p "$OLD"
echo keep >"$OLD/keep.txt"
rewrite_run backup-folder
expect_file "backup folder: AUTOEXEC.BAT unchanged" "$BAT" "$table_before"
[ -f "$OLD/keep.txt" ] && pass "backup folder: still there" || fail "backup folder gone"
expect_no_leftovers "backup folder: no temporary or lock file left"
expect_contains "backup folder: the failure is named" \
  'could not make the backup C:\AUTOEXEC.OLD (it is a directory): C:\AUTOEXEC.BAT was not changed' "$out"
expect_warning_only "backup folder"

# A read-only file or backup is refused before anything is written (Wine
# would replace either), named in the trace line.
for row in 'C:\AUTOEXEC.BAT|could not change C:\AUTOEXEC.BAT (it is read-only): nothing was changed' \
  'C:\AUTOEXEC.OLD|could not make the backup C:\AUTOEXEC.OLD (it is read-only): C:\AUTOEXEC.BAT was not changed'; do
  file=${row%%|*}
  setup_machine
  printf "$table_before" >"$BAT"
  printf 'an earlier backup\r\n' >"$OLD"
  wine cmd /c "attrib +r $file" >/dev/null 2>&1
  rewrite_run read-only
  wine cmd /c "attrib -r $file" >/dev/null 2>&1
  expect_file "read-only $file: AUTOEXEC.BAT unchanged" "$BAT" "$table_before"
  expect_file "read-only $file: AUTOEXEC.OLD unchanged" "$OLD" 'an earlier backup\r\n'
  expect_contains "read-only $file: the refusal is named" "${row#*|}" "$out"
  expect_no_leftovers "read-only $file: no temporary or lock file left"
  expect_warning_only "read-only $file"
done

# The new file and the backup keep the hidden and system attributes of the
# files they replace.
setup_machine
printf "$table_before" >"$BAT"
printf 'an earlier backup\r\n' >"$OLD"
wine cmd /c 'attrib +h C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib +s C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib +h C:\AUTOEXEC.OLD' >/dev/null 2>&1
rewrite_run attributes
expect_file "attributes: new AUTOEXEC.BAT" "$BAT" "$table_after"
expect_eq "attributes: AUTOEXEC.BAT still hidden and system" ASH "$(attributes_of 'C:\AUTOEXEC.BAT')"
expect_eq "attributes: AUTOEXEC.OLD still hidden" AH "$(attributes_of 'C:\AUTOEXEC.OLD')"
wine cmd /c 'attrib -h C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib -s C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib -h C:\AUTOEXEC.OLD' >/dev/null 2>&1

# A file that cannot be read (a folder in the place of C:\AUTOEXEC.BAT) is
# not taken for one without a TVXHOME line: the trace line names it.
setup_machine
mkdir -p "$BAT"
rewrite_run bat-folder
expect_eq "AUTOEXEC.BAT a folder: no values found" "" "$traces"
expect_contains "AUTOEXEC.BAT a folder: the failure is named" \
  'could not read C:\AUTOEXEC.BAT (Permission denied): nothing was changed' "$out"
expect_no_file "AUTOEXEC.BAT a folder: no backup" "$OLD"
expect_warning_only "AUTOEXEC.BAT a folder"

# Wine's command interpreter runs the new file: its PATH no longer holds the
# earlier procdos entry, every other element stays (the backup, run the
# same way, still has it).
setup_machine
printf '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\nPATH C:\\DOS;C:\\WIN\r\nSET PATH=%%PATH%%;C:\\APP\\PROCDOS;C:\\TOOLS\r\n' >"$BAT"
rewrite_run cmd
cp "$OLD" "$C/oldauto.bat"
before=$(run_bat 'C:\oldauto.bat' PATH | sed -n 's/^PATH=//p')
after=$(run_bat 'C:\AUTOEXEC.BAT' PATH | sed -n 's/^PATH=//p')
rm -f "$C/oldauto.bat"
expect_eq "cmd: PATH before" 'C:\DOS;C:\WIN;C:\APP\PROCDOS;C:\TOOLS' "$before"
# (Wine's PATH command may change the letter case of what it sets.)
expect_eq "cmd: PATH after" 'c:\dos;c:\win;c:\tools' "$(printf '%s' "$after" | tr 'A-Z' 'a-z')"
expect_lacks "cmd: no procdos entry" 'procdos' "$(printf '%s' "$after" | tr 'A-Z' 'a-z')"

# Zero bytes: every line that the rewrite does not change reaches the new
# file byte for byte, its line end included, so nothing is glued to the
# next line. Wine's command interpreter runs a file up to a line that holds
# a zero byte and then never ends: such a run is stopped a few seconds after
# the marker line just before that line was printed. The new file then runs
# as the backup does, but for the PATH; a line glued to the one of the zero
# byte would run. (SET alone lists the variables: a line that named PATH
# would be taken by the reader as the last PATH line.)
setup_machine
printf '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\nSET TVXVAR=kept\r\nPATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN\r\nSET\r\nECHO TVXMARK\r\nECHO A\0B\r\nECHO LAST\r\n' >"$BAT"
rewrite_run zero-bytes
expect_file "zero bytes: new file" "$BAT" '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\nSET TVXVAR=kept\r\npath c:\\dos;c:\\win\r\nSET\r\nECHO TVXMARK\r\nECHO A\0B\r\nECHO LAST\r\n'
# run_to_zero_byte FILE: what cmd prints for the batch file FILE.
run_to_zero_byte() {
  local printed pid i
  printed=$(mktemp)
  wine cmd /c "$1" </dev/null >"$printed" 2>/dev/null &
  pid=$!
  for i in $(seq 600); do
    grep -q TVXMARK "$printed" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  for i in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  tr -d '\r' <"$printed"
  rm -f "$printed"
}
cp "$OLD" "$C/oldauto.bat"
before=$(run_to_zero_byte 'C:\oldauto.bat')
after=$(run_to_zero_byte 'C:\AUTOEXEC.BAT')
rm -f "$C/oldauto.bat"
path_of() {
  printf '%s\n' "$1" | grep -i '^path=' | tr 'A-Z' 'a-z'
}
expect_eq "zero bytes: PATH of the backup" 'path=c:\dos;c:\app\procdos;c:\win' "$(path_of "$before")"
expect_eq "zero bytes: PATH of the new file" 'path=c:\dos;c:\win' "$(path_of "$after")"
expect_contains "zero bytes: the variable is set" 'TVXVAR=kept' "$after"
expect_eq "zero bytes: all else runs as the backup does" \
  "$(printf '%s\n' "$before" | grep -iv '^path=')" "$(printf '%s\n' "$after" | grep -iv '^path=')"

reset_state
finish
