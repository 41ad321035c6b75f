#!/usr/bin/env bash
# find_previous_installation through each of its sources, seen through
# instassist without arguments: a window titled with the directory found,
# or no window at all.
source "$(dirname "$0")/lib.sh"

# lookup_case WHAT KEY EXPECTED_DIRECTORY ("" for nothing found)
lookup_case() {
  local what=$1 key=$2 want=$3
  run_assistant "lookup-$4" ok "$key"
  expect_eq "$what: status" 0 "$status"
  if [ -z "$want" ]; then
    expect_eq "$what: no window" 0 "$(windows_seen)"
  else
    expect_eq "$what: one window" 1 "$(windows_seen)"
    expect_contains "$what: title" "window 1: \"Previous version found in $want\"" "$out"
  fi
}

reset_state
make_installation app
registry_home 'C:\app'
lookup_case "registry value" key 'C:\app' registry

reset_state
make_installation app
printf 'SET TVXHOME=C:\\APP\r\n' >"$C/AUTOEXEC.BAT"
export TVXHOME='C:\app'
lookup_case "key opens without TVXHOME, environment and file set it" key "" key-without-value
unset TVXHOME

reset_state
make_installation APP2
export TVXHOME='C:\App2'
printf 'SET TVXHOME=C:\\NOTHERE\r\n' >"$C/AUTOEXEC.BAT"
lookup_case "no key: process environment first, unchanged" nokey 'C:\App2' environment
unset TVXHOME

reset_state
make_installation app
printf 'REM old one\r\nset tvxhome = c:\\app rem now\r\n' >"$C/AUTOEXEC.BAT"
lookup_case "no key, no environment: AUTOEXEC.BAT, upper case, cut at the blank" nokey 'C:\APP' autoexec

reset_state
make_installation app
printf 'SET TVXHOME=C:\\APP\r\n' >"$C/AUTOEXEC.BAT"
TVXHOME='C:\app\'$(printf 'x%.0s' $(seq 505))
export TVXHOME
expect_eq "the environment value has 512 characters" 512 "${#TVXHOME}"
lookup_case "no key: a TVXHOME of 512 characters counts as not found" nokey "" long-environment
unset TVXHOME

reset_state
lookup_case "no key, no environment, no AUTOEXEC.BAT" nokey "" no-source

reset_state
mkdir -p "$C/app"
registry_home 'C:\app'
lookup_case "procdos missing" key "" no-procdos
touch "$C/app/procdos"
lookup_case "procdos a plain file" key "" procdos-file

# The value is read into 512 bytes whatever its type: 511 characters and
# the terminating zero are read, one byte more is not. The bytes after the
# zero that ends "C:\app" fill the value up to its size.
reset_state
make_installation app
hex_value() {
  local total=$1 text='C:\app' hex='' i
  for ((i = 0; i < ${#text}; i++)); do hex+=$(printf '%02x' "'${text:i:1}"); done
  hex+=00
  for ((i = ${#text} + 1; i < total - 1; i++)); do hex+=41; done
  hex+=00
  printf '%s' "$hex"
}
wine reg add 'HKCU\Environment' /v TVXHOME /t REG_BINARY /d "$(hex_value 512)" /f >/dev/null 2>&1
lookup_case "registry value of 512 bytes" key 'C:\app' value-512
wine reg add 'HKCU\Environment' /v TVXHOME /t REG_BINARY /d "$(hex_value 513)" /f >/dev/null 2>&1
lookup_case "registry value of 513 bytes" key "" value-513
reset_state
finish
