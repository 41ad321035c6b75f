#!/usr/bin/env bash
# The suite's three writers against three real faults, one cell of the
# table per run:
#
#   faults.sh PLATFORM WRITER FAULT BIN WORK
#
# PLATFORM  native or asan: the driver fault_writer in BIN calls the
#           functions that the programs call; wine: the programs and test
#           tools of the Windows build in BIN, run inside the Wine harness
#           (WINEPREFIX set), with the window answered and the registry read
#           back through Wine's own reg client
# WRITER    store    regtocfg writing the site environ.cfg (store_messages,
#                    through a temporary file of its run, under the
#                    file's lock)
#           rewrite  instassist's PATH rewrite of C:\AUTOEXEC.BAT, with its
#                    backup C:\AUTOEXEC.OLD
#           append   setuservar's fallback: the SET line appended to
#                    C:\AUTOEXEC.BAT when HKCU\Environment does not open
# FAULT     full_disk    the target's drive is a small tmpfs with too little
#                        room for what the writer writes
#           read_only    the target's drive is a tmpfs mounted read-only
#           held         another Windows process holds the target open
#                        without sharing (tvx_hold)
#           held_backup  (rewrite) the earlier C:\AUTOEXEC.OLD held so
# WORK      a scratch folder of the case in the build tree, for its drives
#
# The drives. Under Wine a drive letter of the prefix is a symlink in its
# dosdevices folder: T: for the installation that regtocfg writes into, and
# C: itself for the two writers of C:\AUTOEXEC.BAT, pointed for the case at
# a small drive whose root holds the AUTOEXEC files while every other entry
# of the prefix's drive_c is linked back from it (copying drive_c, some
# 600 MB, onto the tmpfs would not make a small full drive). Natively the
# programs' C:\AUTOEXEC.BAT is the relative path C:/AUTOEXEC.BAT, so the
# driver runs in a folder whose entry "C:" links to the drive. The full
# disk and the read-only drive are tmpfs mounts, made only as root (the
# case is skipped, saying so, otherwise): permission bits do not stop root,
# and Wine run as root even writes into a file with the read-only
# attribute, while a read-only mount stops everyone.
#
# Each case runs the writer on the drive with the fault, and again once the
# fault is gone (the next run). The old files are made so that the new one
# is the old one with the writer's change (the site file holds only what
# storing writes), and so that they end near a page boundary: a writer that
# wrote into the old file in place, or did not put it back, would leave a
# cut file. After the run with the fault the target holds the old bytes or
# the new ones, never anything else; a writer that left the old file says
# so where it can (status, message) and one that wrote the new file says
# nothing; nothing is lost on the way (regtocfg keeps the registry value
# unless the file holds it). The next run ends with the new file and
# nothing left over, which also proves that the writer works on the drive
# as it is staged.
#
# A check that fails because of a fault found and not yet fixed is marked
# in known_faults below: the case then ends as skipped (status 77) with the
# fault named, and fails as soon as the marked fault no longer shows, so
# that its mark is taken away with the fix.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tvx_usage 5 "faults.sh native|asan|wine WRITER FAULT BIN_DIR WORK_DIR" "$@"

PLATFORM=$1
WRITER=$2
FAULT=$3
BIN=$(cd "$4" && pwd)
mkdir -p "$5"
WORK=$(cd "$5" && pwd)
echo "case: $WRITER with $FAULT ($PLATFORM)"

# --- The faults found, marked until they are fixed --------------------------

known_faults() {
  # None at present. A fault found is marked here, by writer and fault:
  #   case "$WRITER.$FAULT" in
  #   append.full_disk) mark_known "integrity status" "what the fault is" ;;
  #   esac
  return 0
}

# --- The writers ------------------------------------------------------------
# Each writer has: its drive ($drive) and target ($target), place_old (puts
# the old file in place), make_new (the new file as $WORK/new), run_writer
# (one run: $status, $out), and the checks of what it says and of what it
# leaves besides the target.

# run_logged CMD...: $out (both streams, CR removed) and $status.
run_logged() {
  "$@" >"$WORK/out" 2>&1
  status=$?
  out=$(tr -d '\r' <"$WORK/out")
}

case "$WRITER" in
store)
  drive="$WORK/t"
  home="$drive/home"
  target="$home/client/instsite/environ.cfg"
  # The new value makes the file longer than its last page holds.
  VALUE="new value, long enough to make the file need one more page of the drive $(printf '%0100d' 0)"
  place_old() {
    mkdir -p "$home/config" "$home/client/instsite"
    write_config "$home/config/environ.cfg"
    write_site_stored "$target" $((2 * PAGE - 60))
    rm -f "$home/client/instsite/"*.tvx-*
    # Wine copies HKCU\Environment into a new process's environment: a
    # TVXHOME there would name another installation than the one given.
    if [ "$PLATFORM" = wine ]; then
      reg_delete TVXHOME
      reg_set TVXE2E "$VALUE"
    fi
    return 0
  }
  run_writer() {
    if [ "$PLATFORM" = wine ]; then
      run_logged env TVXHOME='T:\home' wine "$BIN/regtocfg.exe" TVXE2E
    else
      run_logged env TVXHOME="$home" "$BIN/fault_writer" store TVXE2E "$VALUE"
    fi
  }
  # The old file holds only what storing writes, so the new one is the old
  # one with the line of TVXE2E changed.
  make_new() {
    VALUE="$VALUE" perl -pe 's/^TVXE2E=old value\r$/TVXE2E=$ENV{VALUE}\r/' "$WORK/old" >"$WORK/new"
  }
  # check_said old|new
  check_said() {
    if [ "$1" = new ]; then
      [ "$status" -eq 0 ] || bad status "the file was written, but the status is $status"
      [ -z "$out" ] || bad report "the file was written, but the writer printed: $out"
      if [ "$PLATFORM" = wine ] && reg_has TVXE2E; then
        bad integrity "the file was written, but the registry value TVXE2E is still there"
      fi
      return 0
    fi
    if [ "$PLATFORM" = wine ]; then
      # regtocfg ends with 4 (not written) after its own failure message,
      # with -1 after a fatal report of the library.
      [ "$status" -eq 4 ] || [ "$status" -eq 255 ] || bad status "status $status"
      # After its own message, the line that names the file and why.
      if printf '%s' "$out" | grep -q "Failed to write variable"; then
        printf '%s\n' "$out" | grep -qF $'\tT:\\home\\client\\instsite\\environ.cfg: ' ||
          bad report "the failure text is not followed by the file and the reason: '$out'"
      fi
      # Its own message, or the library's report of the file it could not
      # open.
      printf '%s' "$out" | grep -qiE \
        "Failed to write variable TVXE2E \(new value.*\) in environ.cfg|error opening file '[^']*(environ.cfg|\.tmp)'" ||
        bad report "nothing printed names the failure: '$out'"
      if reg_has TVXE2E; then
        pass "the registry value is kept"
      else
        bad integrity "the file was not written, yet the registry value TVXE2E is gone"
      fi
    else
      [ "$status" -eq 1 ] || [ "$status" -eq 255 ] || bad status "the file was not written, yet the status is $status"
    fi
  }
  check_leftovers() {
    local left
    left=$(own_leftovers "$home/client/instsite")
    if [ -n "$left" ]; then
      if [ "$1" = next ]; then
        bad recovery "the next run left $left"
      else
        # A fatal report ends the program where it stands.
        echo "note: $left left, the next run must handle it"
      fi
    fi
  }
  ;;
rewrite | append)
  drive="$WORK/c"
  target="$drive/AUTOEXEC.BAT"
  backup="$drive/AUTOEXEC.OLD"
  # Both write the new file through a temporary file of their run beside
  # it, under the lock of C:\AUTOEXEC.BAT; a failed run takes both away,
  # and so does the next run.
  check_temporary() {
    local left
    left=$(own_leftovers "$drive")
    [ -n "$left" ] || return 0
    if [ "$1" = next ]; then
      bad recovery "the next run left $left"
    else
      bad integrity "the failed run left $left"
    fi
  }
  if [ "$PLATFORM" = wine ]; then
    INSTASSIST=$(winpath "$BIN/instassist.exe")
    SETUSERVAR=$(winpath "$BIN/setuservar.exe")
    WINDOW=$(winpath "$BIN/tvx_window.exe")
  fi
  if [ "$WRITER" = rewrite ]; then
    place_old() {
      mkdir -p "$drive/app/procdos"
      write_autoexec "$target" 80
      rm -f "$backup"
      [ "$FAULT" = held_backup ] && printf 'REM an earlier backup\r\n' >"$backup"
      [ "$PLATFORM" = wine ] && reg_set TVXHOME 'C:\app'
      return 0
    }
    run_writer() {
      if [ "$PLATFORM" = wine ]; then
        # The earlier installation is C:\app, the new directory C:\new:
        # the rewrite runs, then the warning window, answered with OK.
        run_logged timeout 120 wine "$BIN/tvx_launch.exe" --keep-key "$WINDOW" --timeout 60 \
          --press ok -- "$INSTASSIST" 'C:\new'
      else
        run_logged bash -c 'cd "$1" && exec "$2" rewrite "C:\APP"' - "$WORK/run" "$BIN/fault_writer"
      fi
    }
    # The old file with the procdos entry gone from its PATH line.
    make_new() { rewritten_autoexec "$WORK/old" >"$WORK/new"; }
    check_said() {
      [ "$status" -eq 0 ] || bad status "status $status"
      local said
      if [ "$PLATFORM" = wine ]; then
        [ "$(printf '%s\n' "$out" | sed -n 's/^windows: //p')" = 1 ] ||
          bad run "not one window answered: $out"
        # What is left once the trace lines and the window driver's
        # listing are taken away.
        said=$(printf '%s\n' "$out" | grep -v -e '^found ' -e '^window' -e '^  ' -e '^pressed ')
      else
        said=$(printf '%s\n' "$out" | grep -v '^found ')
      fi
      if [ "$1" = new ]; then
        [ -z "$said" ] || bad report "the file was rewritten, but the program printed: $said"
      else
        printf '%s' "$said" | grep -qi 'AUTOEXEC' ||
          bad report "the file was not rewritten, and nothing printed says so"
      fi
      return 0
    }
    check_leftovers() {
      check_temporary "$1"
      # After a rewrite the backup is the old file; after a failed one it is
      # absent, the old file or the earlier backup left alone.
      if [ "$2" = new ] || [ "$1" = next ]; then
        cmp -s "$backup" "$WORK/old" || cmp -s "$backup" "$WORK/new" ||
          bad integrity "C:\\AUTOEXEC.OLD is not the file the rewrite started from"
      elif [ -e "$backup" ] && ! cmp -s "$backup" "$WORK/old"; then
        if [ "$FAULT" != held_backup ] || ! grep -q 'an earlier backup' "$backup"; then
          bad integrity "C:\\AUTOEXEC.OLD is neither the old file nor the earlier backup"
        fi
      fi
      return 0
    }
  else
    place_old() {
      # The file ends 3 bytes before a page boundary, so that a full drive
      # has room for the start of the SET line only.
      write_autoexec_size "$target" $((2 * PAGE - 3))
      return 0
    }
    run_writer() {
      if [ "$PLATFORM" = wine ]; then
        # Through the launcher, which takes HKCU\Environment away.
        run_logged wine "$BIN/tvx_launch.exe" "$SETUSERVAR" TVXE2E new
      else
        run_logged bash -c 'cd "$1" && exec "$2" append TVXE2E new' - "$WORK/run" "$BIN/fault_writer"
      fi
    }
    make_new() { { cat "$WORK/old"; printf 'SET TVXE2E=new\r\n'; } >"$WORK/new"; }
    check_said() {
      if [ "$1" = new ]; then
        [ "$status" -eq 0 ] || bad status "the line was appended, but the status is $status"
        [ -z "$out" ] || bad report "the line was appended, but the program printed: $out"
        return 0
      fi
      [ "$status" -ne 0 ] || bad status "the line was not appended whole, yet the status is 0"
      printf '%s' "$out" | grep -q 'AUTOEXEC' ||
        bad report "the line was not appended whole, and nothing printed says so"
      return 0
    }
    check_leftovers() { check_temporary "$1"; }
  fi
  ;;
*)
  echo "unknown writer $WRITER"
  exit 2
  ;;
esac

# --- The faults -------------------------------------------------------------

case "$FAULT" in
full_disk | read_only) drive_kind=tmpfs ;;
held | held_backup)
  drive_kind=plain
  if [ "$PLATFORM" != wine ]; then
    echo "SKIP: a file held open without sharing is a Windows notion; POSIX lets every process open, rename and remove it"
    exit $SKIP
  fi
  [ "$FAULT" = held_backup ] && [ "$WRITER" != rewrite ] && { echo "held_backup is a rewrite case"; exit 2; }
  ;;
*)
  echo "unknown fault $FAULT"
  exit 2
  ;;
esac

hold_pid=""
# hold WINDOWS_PATH: tvx_hold keeps the file open without sharing until
# release_hold.
hold() {
  rm -f "$WORK/ready" "$WORK/stop"
  wine "$BIN/tvx_hold.exe" "$1" "$(winpath "$WORK/ready")" "$(winpath "$WORK/stop")" 60 \
    >"$WORK/hold.out" 2>&1 &
  hold_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    [ -e "$WORK/ready" ] && return 0
    kill -0 "$hold_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL (run): tvx_hold did not take $1: $(cat "$WORK/hold.out")"
  exit 1
}
release_hold() {
  [ -n "$hold_pid" ] || return 0
  touch "$WORK/stop"
  wait "$hold_pid"
  hold_pid=""
}

apply_fault() {
  case "$FAULT" in
  full_disk)
    # The rewrite writes a new file of two pages into the one page left.
    # The new site file and the SET line need one page more than the old
    # file holds, and there is none: a writer that wrote into the old file
    # in place would cut it.
    if [ "$WRITER" = rewrite ]; then fill_drive "$drive" "$PAGE"; else fill_drive "$drive" 0; fi
    ;;
  read_only) mount -o remount,ro "$drive" ;;
  held)
    if [ "$WRITER" = store ]; then
      hold 'T:\home\client\instsite\environ.cfg'
    else
      hold 'C:\AUTOEXEC.BAT'
    fi
    ;;
  held_backup) hold 'C:\AUTOEXEC.OLD' ;;
  esac
}
remove_fault() {
  case "$FAULT" in
  full_disk) rm -f "$drive/filler" ;;
  read_only) mount -o remount,rw "$drive" ;;
  held | held_backup) release_hold ;;
  esac
}

# --- Drives of the prefix ---------------------------------------------------

dosdevices=""
[ "$PLATFORM" = wine ] && dosdevices="$WINEPREFIX/dosdevices"
# The prefix's own drives back, whatever an earlier run left.
restore_drives() {
  [ -n "$dosdevices" ] || return 0
  ln -sfn ../drive_c "$dosdevices/c:"
  rm -f "$dosdevices/t:"
}
cleanup() {
  release_hold
  restore_drives
  local d
  for d in $mounted_drives; do release_drive "$d"; done
}
trap cleanup EXIT
restore_drives
make_drive "$drive" "$drive_kind"
if [ "$WRITER" = store ]; then
  [ -n "$dosdevices" ] && ln -sfn "$drive" "$dosdevices/t:"
else
  if [ -n "$dosdevices" ]; then
    for entry in "$WINEPREFIX/drive_c"/*; do
      case "${entry##*/}" in
      [Aa][Uu][Tt][Oo][Ee][Xx][Ee][Cc].*) ;;
      *) ln -s "$entry" "$drive/${entry##*/}" ;;
      esac
    done
    ln -sfn "$drive" "$dosdevices/c:"
  else
    rm -rf "$WORK/run"
    mkdir -p "$WORK/run"
    ln -s "$drive" "$WORK/run/C:"
  fi
fi

# --- The case ---------------------------------------------------------------

known_faults

place_old
cp "$target" "$WORK/old"
make_new

apply_fault
run_writer
echo "with $FAULT: status $status"
[ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/  | /'
if cmp -s "$target" "$WORK/old"; then
  outcome=old
elif cmp -s "$target" "$WORK/new"; then
  outcome=new
else
  outcome=mix
  bad integrity "the target is neither the old file nor the new one"
  describe "$target"
fi
[ "$outcome" = mix ] || pass "with $FAULT: the target is the $outcome file, whole"
# A writer that did not leave the new file has failed, and must say so;
# a full disk is named as one.
if [ "$outcome" = new ]; then check_said new; else check_said old; fi
if [ "$outcome" = old ] && [ "$FAULT" = full_disk ]; then
  if printf '%s' "$out" | grep -q 'the disk is full'; then
    pass "the full disk is named"
  else
    bad report "the full disk is not named as one: '$out'"
  fi
fi
check_leftovers fault "$outcome"

remove_fault
run_writer
if cmp -s "$target" "$WORK/new"; then
  pass "next run: the new file"
else
  bad recovery "the next run did not end with the new file"
  describe "$target"
fi
check_leftovers next new
finish_case
