#!/usr/bin/env bash
# The removal of the old Start-menu program group (instassist picked the
# earlier directory again), in the prefix's real Programs folder as the
# registry's Shell Folders value "Programs" names it.
source "$(dirname "$0")/lib.sh"

programs_folder
echo "Programs: $programs_win -> $PROGRAMS"

names=("Tavrix" "Tavrix 96" "Tavrix96" "Tavrix97" "Tavrix 97" "Tavrix03" "Tavrix 03")
clear_groups() {
  local n
  for n in "${names[@]}"; do rm -rf "${PROGRAMS:?}/$n"; done
  rm -rf "$PROGRAMS/tavrix 97"
}
make_group() {
  mkdir -p "$PROGRAMS/$1"
  printf 'shortcut' >"$PROGRAMS/$1/Tavrix.lnk"
  printf 'shortcut' >"$PROGRAMS/$1/Uninstall.lnk"
}
# The earlier directory picked again, in another letter case: equal.
pick_earlier() {
  reset_state
  make_installation app
  registry_home 'C:\app'
  run_assistant "groups-$1" ok key 'c:\APP'
  expect_eq "$1: status" 0 "$status"
  expect_eq "$1: no window" 0 "$(windows_seen)"
  expect_eq "$1: no trace" "" "$(printf '%s\n' "$out" | grep '^found ' || true)"
}
exists() { [ -e "$PROGRAMS/$1" ]; }

clear_groups
make_group "Tavrix 97"
pick_earlier only-97
exists "Tavrix 97" && fail "only Tavrix 97: still there" || pass "only Tavrix 97: emptied and removed"

clear_groups
make_group "Tavrix"
make_group "Tavrix 97"
pick_earlier two-groups
exists "Tavrix" && fail "two groups: Tavrix still there" || pass "two groups: Tavrix removed"
[ -f "$PROGRAMS/Tavrix 97/Tavrix.lnk" ] && pass "two groups: Tavrix 97 untouched" ||
  fail "two groups: Tavrix 97 touched"

clear_groups
printf 'not a folder' >"$PROGRAMS/Tavrix"
make_group "Tavrix96"
make_group "Tavrix03"
pick_earlier plain-file
[ -f "$PROGRAMS/Tavrix" ] && pass "plain file Tavrix: passed over and kept" ||
  fail "plain file Tavrix: gone"
exists "Tavrix 96" && fail "plain file: Tavrix 96 appeared"
exists "Tavrix96" && fail "plain file: Tavrix96 still there" || pass "plain file: Tavrix96 removed"
exists "Tavrix03" && pass "plain file: Tavrix03 untouched" || fail "plain file: Tavrix03 removed"
rm -f "$PROGRAMS/Tavrix"

clear_groups
make_group "Tavrix 03"
mkdir -p "$PROGRAMS/Tavrix 03/Extras"
printf 'x' >"$PROGRAMS/Tavrix 03/Extras/Inside.lnk"
printf 'hidden' >"$PROGRAMS/Tavrix 03/.hidden.lnk"
pick_earlier subfolder
[ -d "$PROGRAMS/Tavrix 03/Extras" ] && [ -f "$PROGRAMS/Tavrix 03/Extras/Inside.lnk" ] &&
  pass "subfolder: kept with its content" || fail "subfolder: touched"
left=$(cd "$PROGRAMS/Tavrix 03" && ls -A | tr '\n' ' ')
expect_eq "subfolder: only the subfolder left in the group" "Extras " "$left"

# Names are matched by the file system: letter case does not matter.
clear_groups
make_group "tavrix 97"
pick_earlier letter-case
exists "tavrix 97" && fail "letter case: still there" || pass "letter case: removed"

# A read-only shortcut cannot be deleted: it and the group stay.
clear_groups
make_group "Tavrix97"
wine cmd /c attrib +r "$programs_win\\Tavrix97\\Tavrix.lnk" >/dev/null 2>&1
pick_earlier read-only
left=$(cd "$PROGRAMS/Tavrix97" 2>/dev/null && ls -A | tr '\n' ' ')
expect_eq "read-only: only the read-only file left" "Tavrix.lnk " "$left"
wine cmd /c attrib -r "$programs_win\\Tavrix97\\Tavrix.lnk" >/dev/null 2>&1

# Without the value "Programs" nothing happens (the value is put back).
clear_groups
make_group "Tavrix"
wine reg delete "$SHELL_FOLDERS" /v Programs /f >/dev/null 2>&1
pick_earlier no-value
wine reg add "$SHELL_FOLDERS" /v Programs /d "$programs_win" /f >/dev/null 2>&1
[ -f "$PROGRAMS/Tavrix/Tavrix.lnk" ] && pass "no Programs value: group untouched" ||
  fail "no Programs value: group touched"

clear_groups
reset_state
finish
