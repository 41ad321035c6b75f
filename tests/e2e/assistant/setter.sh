#!/usr/bin/env bash
# setuservar under Wine: the registry path read back by Wine's own reg
# client, the fallback to C:\AUTOEXEC.BAT when HKCU\Environment does not
# open (taken away by the launcher), the usage and registry-error messages
# with their statuses, and the input that the fallback refuses.
source "$(dirname "$0")/lib.sh"

BAT="$C/AUTOEXEC.BAT"

# setter KEY ARGS...: sets $out (standard output, CR removed) and $status.
setter() {
  local key=$1
  shift
  local opts=()
  [ "$key" == key ] && opts+=(--keep-key)
  local tmp
  tmp=$(mktemp)
  wine "$LAUNCH" "${opts[@]}" "$SETUSERVAR" "$@" >"$tmp" 2>/dev/null
  status=$?
  # Every byte, trailing line feeds included.
  out=$(tr -d '\r' <"$tmp"; echo .)
  out=${out%.}
  rm -f "$tmp"
}

# The registry path: the value is stored as a string, AUTOEXEC.BAT is not
# touched.
reset_state
printf 'SET TVXTEST=OLD\r\n' >"$BAT"
setter key TVXTEST 'C:\Program Files\Tavrix'
expect_eq "registry: status" 0 "$status"
expect_eq "registry: nothing printed" "" "$out"
expect_eq "registry: value read back" 'C:\Program Files\Tavrix' "$(reg_value TVXTEST)"
expect_eq "registry: a string value" REG_SZ "$(reg_type TVXTEST)"
expect_file "registry: AUTOEXEC.BAT untouched" "$BAT" 'SET TVXTEST=OLD\r\n'
setter key TVXTEST ''
expect_eq "registry: empty value, status" 0 "$status"
expect_eq "registry: empty value stored" REG_SZ "$(reg_type TVXTEST)"
expect_eq "registry: empty value read back" "" "$(reg_value TVXTEST)"
wine reg delete 'HKCU\Environment' /v TVXTEST /f >/dev/null 2>&1

# Usage: anything but two arguments.
for args in one "one two three"; do
  # shellcheck disable=SC2086
  setter key $args
  expect_eq "usage ($args): status -1" 255 "$status"
  expect_contains "usage ($args): message" "Usage : " "$out"
  expect_eq "usage ($args): whole message" "$(printf '\nUsage : %s variable value\n\n.' "$SETUSERVAR")" "$out."
done

# The registry refuses a value name longer than 16383 characters: the error
# message with the system's code, status -2.
long_name=$(printf 'N%.0s' $(seq 17000))
setter key "$long_name" v
expect_eq "registry error: status -2" 254 "$status"
expect_eq "registry error: message" "$(printf '\nRegSetValueEx(%s=v) error 87\n.' "$long_name")" "$out."

# The fallback, with the key taken away.
reset_state
setter nokey TVXHOME 'C:\App'
expect_eq "fallback, no file: status" 0 "$status"
expect_file "fallback, no file: created with one line" "$BAT" 'SET TVXHOME=C:\\App\r\n'
expect_eq "fallback: nothing in the registry" "" "$(reg_value TVXHOME)"

printf 'SET TVXHOME=C:\\OLD\r\n\032' >"$BAT"
setter nokey TVXHOME 'C:\New'
expect_eq "fallback, other value: status" 0 "$status"
expect_file "fallback, other value: one line appended after the Ctrl-Z is dropped" "$BAT" \
  'SET TVXHOME=C:\\OLD\r\nSET TVXHOME=C:\\New\r\n'

printf 'SET TVXHOME=C:\\APP\r\n' >"$BAT"
setter nokey TVXHOME 'c:\app'
expect_eq "fallback, same value but for case: status" 0 "$status"
expect_file "fallback, same value but for case: nothing appended" "$BAT" 'SET TVXHOME=C:\\APP\r\n'

printf 'SET V=a b\r\n' >"$BAT"
setter nokey V 'a b'
expect_file "fallback, value with a blank: appended again" "$BAT" 'SET V=a b\r\nSET V=a b\r\n'

# Wine's command interpreter runs the file: the SET line starts on a line of
# its own even when the last line had no line end (with or without a
# trailing Ctrl-Z), so the PATH stays whole and the variable is set.
for ending in '' '\032'; do
  reset_state
  printf 'PATH C:\\DOS'"$ending" >"$BAT"
  setter nokey TVXHOME 'C:\App'
  what="no line end${ending:+ and a Ctrl-Z}"
  expect_eq "$what: status" 0 "$status"
  expect_file "$what: the SET line on a line of its own" "$BAT" 'PATH C:\\DOS\r\nSET TVXHOME=C:\\App\r\n'
  expect_eq "$what: cmd sees PATH and TVXHOME" 'PATH=C:\DOS
TVXHOME=C:\App' "$(run_bat 'C:\AUTOEXEC.BAT' PATH TVXHOME)"
done

# A Ctrl-Z before the last byte: whatever came after it would never be
# read, so nothing is appended; status -1 and the reason.
printf 'SET A=1\r\n\032SET B=2\r\n' >"$BAT"
setter nokey TVXHOME 'C:\App'
expect_eq "Ctrl-Z inside: status -1" 255 "$status"
expect_eq "Ctrl-Z inside: message" "$(printf '\nRefused: C:\\AUTOEXEC.BAT holds a Ctrl-Z before its end; text readers stop there and would never read an appended line, so nothing was added\n.')" "$out."
expect_file "Ctrl-Z inside: file byte-identical" "$BAT" 'SET A=1\r\n\032SET B=2\r\n'

# A file that cannot be changed (a folder in the place of C:\AUTOEXEC.BAT):
# no line written, so status -1 and what failed.
reset_state
mkdir -p "$BAT"
setter nokey TVXHOME 'C:\App'
expect_eq "AUTOEXEC.BAT a folder: status -1" 255 "$status"
expect_eq "AUTOEXEC.BAT a folder: message" "$(printf '\nFailed: the SET line could not be added to C:\\AUTOEXEC.BAT (it is a directory); the file was left as it was\n.')" "$out."
[ -d "$BAT" ] && pass "AUTOEXEC.BAT a folder: still there" || fail "AUTOEXEC.BAT folder gone"
expect_no_leftovers "AUTOEXEC.BAT a folder: no temporary or lock file left"
reset_state

# A read-only file is refused, named; a hidden and system one gets the
# line and keeps both attributes.
printf 'SET A=1\r\n' >"$BAT"
wine cmd /c 'attrib +r C:\AUTOEXEC.BAT' >/dev/null 2>&1
setter nokey TVXHOME 'C:\App'
wine cmd /c 'attrib -r C:\AUTOEXEC.BAT' >/dev/null 2>&1
expect_eq "read-only: status -1" 255 "$status"
expect_eq "read-only: message" "$(printf '\nFailed: the SET line could not be added to C:\\AUTOEXEC.BAT (it is read-only); the file was left as it was\n.')" "$out."
expect_file "read-only: file byte-identical" "$BAT" 'SET A=1\r\n'
printf 'SET A=1\r\n' >"$BAT"
wine cmd /c 'attrib +h C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib +s C:\AUTOEXEC.BAT' >/dev/null 2>&1
setter nokey TVXHOME 'C:\App'
expect_eq "hidden and system: status" 0 "$status"
expect_file "hidden and system: the line appended" "$BAT" 'SET A=1\r\nSET TVXHOME=C:\\App\r\n'
expect_eq "hidden and system: attributes kept" ASH "$(attributes_of 'C:\AUTOEXEC.BAT')"
wine cmd /c 'attrib -h C:\AUTOEXEC.BAT' >/dev/null 2>&1
wine cmd /c 'attrib -s C:\AUTOEXEC.BAT' >/dev/null 2>&1
expect_no_leftovers "attributes: no temporary or lock file left"

# What a killed run left (its temporary file, its lock file) goes with the
# next run; a file the suite did not make stays, also the temporary file
# of earlier versions.
reset_state
printf 'SET A=1\r\n' >"$BAT"
printf 'half a copy' >"$C/AUTOEXEC.BAT.tvx-999999999-1.tmp"
printf 'tvx lock 999999999\r\n' >"$C/AUTOEXEC.BAT.tvx-lock"
printf 'not ours' >"$C/AUTOEXEC.TMP"
setter nokey TVXHOME 'C:\App'
expect_eq "leftovers: status" 0 "$status"
expect_file "leftovers: the line appended" "$BAT" 'SET A=1\r\nSET TVXHOME=C:\\App\r\n'
expect_no_leftovers "leftovers: cleared"
expect_file "leftovers: a file not ours stays" "$C/AUTOEXEC.TMP" 'not ours'

# A lock that another program holds: the run waits a few seconds, then
# fails naming the lock, the file unchanged.
reset_state
printf 'SET A=1\r\n' >"$BAT"
printf 'tvx lock 1\r\n' >"$C/AUTOEXEC.BAT.tvx-lock"
hold_dir=$(mktemp -d)
wine "$BIN/tvx_hold.exe" 'C:\AUTOEXEC.BAT.tvx-lock' "$(winpath "$hold_dir/ready")" \
  "$(winpath "$hold_dir/stop")" 60 >/dev/null 2>&1 &
hold_pid=$!
for ((i = 0; i < 200; i++)); do
  [ -e "$hold_dir/ready" ] && break
  sleep 0.05
done
setter nokey TVXHOME 'C:\App'
touch "$hold_dir/stop"
wait "$hold_pid"
rm -rf "$hold_dir"
expect_eq "lock held: status -1" 255 "$status"
expect_eq "lock held: message" "$(printf '\nFailed: the SET line could not be added to C:\\AUTOEXEC.BAT (its lock file C:\\AUTOEXEC.BAT.tvx-lock is held by another program); the file was left as it was\n.')" "$out."
expect_file "lock held: file byte-identical" "$BAT" 'SET A=1\r\n'
reset_state

# Refused input: a line break or Ctrl-Z in the name or value, or a line too
# long; the file stays byte for byte, status -1.
refused=(
  "TVXHOME|C:\\App
ECHO injected"
  "TVXHOME|C:\\App$(printf '\r')"
  "TVXHOME|C:\\App$(printf '\032')"
  "TVX$(printf '\r\n')HOME|C:\\App"
  "TVXHOME|$(printf 'v%.0s' $(seq 499))"
)
for i in "${!refused[@]}"; do
  row=${refused[$i]}
  name=${row%%|*}
  value=${row#*|}
  printf 'SET TVXHOME=C:\\OLD\r\n\032' >"$BAT"
  setter nokey "$name" "$value"
  what="refused input $((i + 1))"
  expect_eq "$what: status -1" 255 "$status"
  expect_contains "$what: message" "$(printf '\nRefused: ')" "$out"
  expect_file "$what: file byte-identical" "$BAT" 'SET TVXHOME=C:\\OLD\r\n\032'
done
# A name that no environment can hold, empty or holding `=`: refused with
# status -1 whether or not the key opens, nothing stored or appended.
for key in key nokey; do
  for name in "" "A=B" "=TVX"; do
    what="name '$name' ($key)"
    printf 'SET TVXHOME=C:\\OLD\r\n' >"$BAT"
    before=$(wine reg query 'HKCU\Environment' 2>/dev/null | tr -d '\r' | sort)
    setter "$key" "$name" value
    expect_eq "$what: status -1" 255 "$status"
    expect_contains "$what: message" "$(printf '\nRefused: the variable name ')" "$out"
    expect_contains "$what: nothing stored" "nothing was stored" "$out"
    expect_file "$what: file byte-identical" "$BAT" 'SET TVXHOME=C:\\OLD\r\n'
    expect_eq "$what: registry unchanged" "$before" \
      "$(wine reg query 'HKCU\Environment' 2>/dev/null | tr -d '\r' | sort)"
  done
done
# 505 characters of name and value together still fit.
printf '' >"$BAT"
value498=$(printf 'v%.0s' $(seq 498))
setter nokey TVXHOME "$value498"
expect_eq "505 characters: status" 0 "$status"
expect_file "505 characters: appended" "$BAT" "SET TVXHOME=$value498\r\n"

reset_state
finish
