#!/usr/bin/env bash
# A writer killed at random points of its work, natively: the driver
# fault_writer runs the writer in a loop on a file large enough for each
# round to take a while, and is killed with SIGKILL after a random delay,
# many times. After each kill the target holds one of the versions that
# whole rounds make, never anything else, and besides it at most
# C:\AUTOEXEC.OLD (the rewrite) and the killed run's temporary and lock
# files (names holding ".tvx-"); one more run, to
# its end, then leaves the next version and nothing unfinished.
#
#   interrupt.sh WRITER BIN WORK [RUNS]
#
# WRITER is store, rewrite or append (see faults.sh), BIN holds
# fault_writer, WORK is a scratch folder. RUNS (default 100) kills; the
# seed of the delays is printed, and FAULT_SEED=N gives the same delays
# again. The case ends with a tally of what the kills left.
#
# A fault found is marked as in faults.sh (the case then ends as skipped,
# naming it), but a marked fault that does not show is no failure here:
# random kill points may miss it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tvx_usage 3 "interrupt.sh WRITER BIN_DIR WORK_DIR" "$@"

WRITER=$1
BIN=$(cd "$2" && pwd)
rm -rf "$3"
mkdir -p "$3"
WORK=$(cd "$3" && pwd)
RUNS=${4:-100}
seed=${FAULT_SEED:-$(($(date +%s%N) % 32768))}
RANDOM=$seed
echo "interrupting $WRITER $RUNS times (FAULT_SEED=$seed)"
strict=0

# Versions: $WORK/v0 is the file the rounds start from; every whole round
# leaves one of v0 (append: v0 followed by whole SET lines), v1, v2.
drive="$WORK/c"
mkdir -p "$drive" "$WORK/run"
ln -s "$drive" "$WORK/run/C:"
case "$WRITER" in
store)
  home="$drive/home"
  target="$home/client/instsite/environ.cfg"
  leftover=""
  own_dir="$home/client/instsite"
  mkdir -p "$home/config" "$home/client/instsite"
  write_config "$home/config/environ.cfg"
  write_site "$WORK/v0" 700
  writer_args=(store TVXE2E 'first value' 'second value')
  once_args=(store TVXE2E 'first value')
  ;;
rewrite)
  target="$drive/AUTOEXEC.BAT"
  leftover="$drive/AUTOEXEC.OLD"
  own_dir="$drive"
  write_autoexec "$WORK/v0" 3000
  writer_args=(rewrite 'C:\APP')
  once_args=(rewrite 'C:\APP')
  ;;
append)
  target="$drive/AUTOEXEC.BAT"
  leftover=""
  own_dir="$drive"
  write_autoexec_size "$WORK/v0" 200000
  writer_args=(append TVXE2E first second)
  once_args=(append TVXE2E first)
  ;;
*)
  echo "unknown writer $WRITER"
  exit 2
  ;;
esac
leftover_name=${leftover##*/}

# run_once ARGS...: the driver to its end, in the folder whose C: is the
# drive, its traces dropped.
run_once() {
  (cd "$WORK/run" && TVXHOME="$drive/home" "$BIN/fault_writer" "$@" >/dev/null)
}

# The versions of whole rounds, and how long a round takes.
cp "$WORK/v0" "$target"
start=$(date +%s%N)
run_once "${once_args[@]}" || { echo "FAIL (run): the writer failed on the fixture"; exit 1; }
round_ns=$(($(date +%s%N) - start))
cp "$target" "$WORK/v1"
if [ "$WRITER" = store ]; then
  run_once store TVXE2E 'second value'
  cp "$target" "$WORK/v2"
fi
# A round on the first version gives it again (the rewrite copies it, the
# append finds its line), so whole rounds make no other versions.
run_once "${once_args[@]}"
cmp -s "$target" "$WORK/v1" || { echo "FAIL (run): a second round gives yet another file"; exit 1; }
cmp -s "$WORK/v0" "$WORK/v1" && { echo "FAIL (run): the writer does not change the fixture"; exit 1; }
echo "a round takes $((round_ns / 1000000)) ms on a file of $(stat -c %s "$WORK/v0") bytes"

# whole_version FILE: 0 when FILE is what whole rounds leave.
append_line_re=$'^(SET TVXE2E=(first|second)\r\n)*$'
whole_version() {
  [ -f "$1" ] || return 1
  case "$WRITER" in
  store) cmp -s "$1" "$WORK/v0" || cmp -s "$1" "$WORK/v1" || cmp -s "$1" "$WORK/v2" ;;
  rewrite) cmp -s "$1" "$WORK/v0" || cmp -s "$1" "$WORK/v1" ;;
  append)
    local size0 size
    size0=$(stat -c %s "$WORK/v0")
    size=$(stat -c %s "$1")
    [ "$size" -ge "$size0" ] && cmp -s -n "$size0" "$1" "$WORK/v0" || return 1
    # Every byte after the old file, its last line feed included.
    local added
    added=$(tail -c +$((size0 + 1)) "$1"; echo .)
    [[ "${added%.}" =~ $append_line_re ]]
    ;;
  esac
}

# version_name FILE: which whole version FILE is, for the tally.
version_name() {
  if cmp -s "$1" "$WORK/v0"; then
    echo old
  elif [ "$WRITER" = append ]; then
    echo "old+lines"
  elif cmp -s "$1" "$WORK/v1"; then
    echo "first"
  else
    echo "second"
  fi
}

# Kill points spread from the start of the process to a few rounds into
# its work, in steps of a tenth of a millisecond.
spread=$((round_ns / 100000 * 3 + 20))
declare -A seen=()
details=0 # files described so far: the first few show what a fault looks like
for ((run = 1; run <= RUNS; run++)); do
  cp "$WORK/v0" "$target"
  [ -n "$leftover" ] && rm -f "$leftover"
  delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % spread))
  (cd "$WORK/run" && TVXHOME="$drive/home" exec "$BIN/fault_writer" loop "${writer_args[@]}" >/dev/null) &
  pid=$!
  sleep "$(printf '%d.%04d' $((delay / 10000)) $((delay % 10000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null

  if whole_version "$target"; then
    state=$(version_name "$target")
  else
    if [ -f "$target" ]; then state="cut"; else state="missing"; fi
    bad integrity "run $run (killed after $delay/10 ms): the target is $state"
    details=$((details + 1))
    [ "$details" -le 3 ] && describe "$target"
  fi
  [ -n "$leftover" ] && [ -e "$leftover" ] && state+="+$leftover_name"
  left=$(own_leftovers "$own_dir")
  [[ "$left" == *.tmp* ]] && state+="+temporary"
  [[ "$left" == *.tvx-lock* ]] && state+="+lock"
  seen[$state]=$((${seen[$state]:-0} + 1))

  # The next run, to its end, handles what the killed one left.
  run_once "${once_args[@]}"
  if ! whole_version "$target" || cmp -s "$target" "$WORK/v0"; then
    bad recovery "run $run: the next run after the kill did not leave a new version"
    [ "$details" -le 3 ] && describe "$target"
  fi
  left=$(own_leftovers "$own_dir")
  [ -z "$left" ] || bad recovery "run $run: the next run left $left"
  if [ "$WRITER" = rewrite ] && ! whole_version "$leftover"; then
    bad recovery "run $run: after the next run $leftover_name is not a whole version"
  fi
  [ "$failures" -gt 5 ] && break
done

summary=""
for state in "${!seen[@]}"; do summary+=" $state: ${seen[$state]};"; done
echo "what the kills left:$summary"
finish_case
