# Shared part of the fault and interruption tests (faults.sh, interrupt.sh),
# sourced by both: the fixtures that the three writers work on, the small
# drives that the faults are staged on, and the verdict of a case, in which
# a check may fail only when its fault is marked as known.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

PAGE=$(getconf PAGESIZE)
# What a skipped case ends with (SKIP_RETURN_CODE in CMakeLists.txt).
SKIP=77

known_tags=""   # checks that are marked as failing until a fault is fixed
known_text=""   # what the marked fault is, printed when it shows
shown_tags=""   # marked checks that did fail in this run
strict=1        # 0: a marked fault that does not show is no failure

# bad TAG TEXT: a failed check of kind TAG (integrity, status, report,
# recovery, run). A failure of a marked kind is the known fault showing.
bad() {
  local tag=$1
  shift
  if [[ " $known_tags " == *" $tag "* ]]; then
    echo "known fault ($tag): $*"
    [[ " $shown_tags " == *" $tag "* ]] || shown_tags+=" $tag"
  else
    fail_tag=$tag fail "$*"
  fi
}
# mark_known TAGS TEXT: the checks of kinds TAGS are expected to fail,
# because of the fault TEXT.
mark_known() {
  known_tags=$1
  known_text=$2
}
# finish_case: ends the case. A failure that is not marked fails it; so
# does a marked fault that no longer shows (its mark must then go), unless
# the case is not strict (random kill points may miss it). When only marked
# faults showed, the case ends as skipped with the fault named.
finish_case() {
  if [ "$failures" -gt 0 ]; then
    echo "failures: $failures"
    exit 1
  fi
  local t missing=""
  for t in $known_tags; do
    [[ " $shown_tags " == *" $t "* ]] || missing+=" $t"
  done
  if [ -n "$missing" ] && [ "$strict" -eq 1 ]; then
    echo "FAIL: the marked fault no longer shows ($missing ): take its mark away. It was: $known_text"
    exit 1
  fi
  if [ -n "$shown_tags" ]; then
    echo "KNOWN FAULT, expected to fail until fixed:$shown_tags: $known_text"
    exit $SKIP
  fi
  [ -n "$missing" ] && echo "note: the marked fault did not show in this run: $known_text"
  echo "ok"
  exit 0
}
# own_leftovers DIR: the writers' temporary and lock files in DIR (names
# holding ".tvx-"), space-separated; nothing when there are none.
own_leftovers() {
  local f names=""
  for f in "$1"/*.tvx-*; do
    [ -e "$f" ] && names+="${names:+ }${f##*/}"
  done
  printf '%s' "$names"
}
# describe FILE: size and last bytes, for failure output.
describe() {
  if [ -f "$1" ]; then
    echo "  $1: $(stat -c %s "$1") bytes, ending in:"
    tail -c 48 "$1" | od -An -c | sed 's/^/   /'
  else
    echo "  $1: (missing)"
  fi
}

# --- Fixtures (text files as the programs write them: CR LF line ends) ----

# The installation file: the environment chain lists the site directory.
write_config() {
  printf '%s\n' '[var]' 'TVXLANG = english' '[path]' \
    'ENV = $TVXHOME/client/instsite;$TVXHOME/config' | crlf >"$1"
}
# write_site FILE LINES: a site environ.cfg with TVXE2E = old value, LINES
# further variables (the file spans pages from about 60 on), comments, a
# blank line and a conditional block, which storing drops.
write_site() {
  {
    printf '%s\n' '# Site file of the fault tests: comments, blank lines and a' \
      '# conditional block, which storing drops.' '' '[var]' \
      'TVXE2E = old value   # replaced' 'TVXKEEP = kept'
    local i
    for ((i = 1; i <= $2; i++)); do
      printf 'TVXV%04d = a value long enough for the file to span pages %04d\n' "$i" "$i"
    done
    printf '%s\n' '/if WINDOWS == 1' 'TVXWIN = yes' '/else' 'TVXWIN = no' '/endif' \
      '[path]' 'DOCS = $TVXHOME/doc ; $TVXHOME/help'
  } | crlf >"$1"
}
# write_site_stored FILE SIZE: a site environ.cfg of exactly SIZE bytes
# (more than about 100) in the form that storing gives (section headers
# and NAME=value lines only), with TVXE2E=old value first in [var]; so the
# stored file with another value for TVXE2E is the same file with that one
# line changed.
write_site_stored() {
  local head tail
  head=$(printf '[var]\r\nTVXE2E=old value\r\n'; echo .)
  head=${head%.}
  tail=$(printf '[path]\r\nDOCS=doc;help\r\n'; echo .)
  tail=${tail%.}
  local rest=$(($2 - ${#head} - ${#tail})) i=0
  {
    printf '%s' "$head"
    local line
    while [ "$rest" -gt 90 ]; do
      i=$((i + 1))
      printf -v line 'TVXV%04d=a value that fills the site file up to its size\r\n' "$i"
      printf '%s' "$line"
      rest=$((rest - ${#line}))
    done
    printf 'TVXFILL='
    head -c $((rest - 10)) /dev/zero | tr '\0' '.'
    printf '\r\n%s' "$tail"
  } >"$1"
}
# write_autoexec FILE LINES: a C:\AUTOEXEC.BAT whose PATH holds the earlier
# installation's procdos entry and one more element of that directory (so
# that the rewrite runs again on its own result), and LINES remarks.
write_autoexec() {
  {
    printf '%s\n' '@ECHO OFF' 'SET TVXHOME=C:\APP' 'PATH C:\DOS;C:\APP\PROCDOS;C:\APP\BIN;C:\WIN'
    local i
    for ((i = 1; i <= $2; i++)); do
      printf 'REM line %04d of a boot script long enough to span pages\n' "$i"
    done
  } | crlf >"$1"
}
# The rewrite of that file: its PATH line without the entry, in lower case.
rewritten_autoexec() {
  perl -pe 's/^PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\APP\\BIN;C:\\WIN\r$/path c:\\dos;c:\\app\\bin;c:\\win\r/' "$1"
}
# write_autoexec_size FILE SIZE: a C:\AUTOEXEC.BAT of exactly SIZE bytes
# (more than about 100), without the variable TVXE2E, ending in CR LF.
write_autoexec_size() {
  local head
  head=$(printf '@ECHO OFF\r\nSET TVXHOME=C:\\APP\r\n'; echo .)
  head=${head%.}
  local rest=$(($2 - ${#head}))
  {
    printf '%s' "$head"
    local line='REM a line of the boot script that only fills the file up to its size'
    while [ "$rest" -gt $((${#line} + 8)) ]; do
      printf '%s\r\n' "$line"
      rest=$((rest - ${#line} - 2))
    done
    printf 'REM'
    head -c $((rest - 5)) /dev/zero | tr '\0' '.'
    printf '\r\n'
  } >"$1"
}

# --- Drives ---------------------------------------------------------------

# make_drive DIR KIND: an empty drive at DIR, a tmpfs of 256 KiB (KIND
# tmpfs, as root) or a plain directory (KIND plain). Ends the case as
# skipped, saying why, when the tmpfs cannot be mounted.
make_drive() {
  release_drive "$1"
  mkdir -p "$1"
  [ "$2" = tmpfs ] || return 0
  local why
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: this case needs a small tmpfs for its drive, and only root can mount one (running as $(id -un))"
    exit $SKIP
  fi
  if ! why=$(mount -t tmpfs -o size=256k,mode=755 tvx-fault "$1" 2>&1); then
    echo "SKIP: cannot mount a tmpfs on $1: $why"
    exit $SKIP
  fi
  mounted_drives+=" $1"
}
mounted_drives=""
# release_drive DIR: unmounts DIR if it is a mount point (also one left by
# an earlier run that was killed) and removes it.
release_drive() {
  if mountpoint -q "$1" 2>/dev/null; then
    umount "$1" || umount -l "$1"
  fi
  rm -rf "$1"
}
# fill_drive DIR FREE: fills the drive until exactly FREE bytes (a multiple
# of the page size) are left.
fill_drive() {
  dd if=/dev/zero of="$1/filler" bs="$PAGE" status=none 2>/dev/null
  [ "$2" -gt 0 ] && truncate -s "-$2" "$1/filler"
  local free
  free=$(($(stat -f -c '%a * %S' "$1")))
  if [ "$free" -ne "$2" ]; then
    echo "FAIL (run): the drive $1 has $free bytes free, not $2"
    exit 1
  fi
}
