#!/usr/bin/env bash
# Runs every benchmark and prints the table of bench/README.md with the
# figures of this run: the native pairs (tvx_bench, Google Benchmark), the
# Windows build's load under Wine (tvx_bench_load), the programs' start
# under Wine beside a no-op program, and the sizes of the shipped programs
# (tests/shipped/stripped.sh). Ratios are the project's figure over the reference's, both
# from this run; each row with a target also shows the lowest and the highest
# of the processes' own ratios, and the table ends with the machine's load.
#
#   measure.sh [--smoke] NATIVE_BUILD WIN32_BUILD WINE_DIR WORK_DIR
#
# WINE_DIR is a Wine harness folder whose server is running. --smoke runs
# each benchmark once on small inputs: it proves that they work and that
# every row gets a figure, and its figures mean nothing. Exits 1 when a
# benchmark fails or a row has no figure.
set -euo pipefail
source "$(dirname "$0")/../scripts/usage.sh"

smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
tvx_usage 4 "measure.sh [--smoke] NATIVE_BUILD WIN32_BUILD WINE_DIR WORK_DIR" "$@"
mkdir -p "$4/native" "$4/wine"
native=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
wine_dir=$(cd "$3" && pwd)
work=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
harness=$here/../scripts/wine-harness.sh

# --- Running -------------------------------------------------------------------

# calc FORMAT EXPRESSION: prints the expression (of plain numbers) in the format.
calc() {
  awk "BEGIN { printf \"$1\", $2 }"
}

# Prints the log of a step that failed and ends the run.
fail() {
  echo "measure: $1 failed; its output:" >&2
  cat "$2" >&2
  exit 1
}

if [ $smoke = 1 ]; then
  runs=1
  native_args=(--tvx_small)
  load_sizes=(100 200 400) # lines of the loaded files, as tvx_bench --tvx_small has them
  search_sizes=(3 20)      # entries of each searched directory under Wine
  load_args=(--repeat 1 "${load_sizes[@]}" --search "${search_sizes[@]}")
  start_warmups=0 start_rounds=1
else
  runs=${TVX_BENCH_RUNS:-3}
  native_args=(--benchmark_repetitions=10 --benchmark_min_time=0.05
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
  load_sizes=(10000 50000 100000)
  search_sizes=(10 1000)
  load_args=("${load_sizes[@]}" --search "${search_sizes[@]}")
  start_warmups=3 start_rounds=50
fi

# The native benchmarks run as $runs processes, each with the address space
# laid out alike (no randomisation, where the system lets a program ask):
# on this hardware where the heap and the code land changes the time of a
# small loop by half, and a run of the machine's own can slow one process.
# Each figure is the median over the processes of the process's median.
norandom=()
setarch -R true 2>/dev/null && norandom=(setarch -R)
# The machine's load average over the last minute, as the table reports it.
load_average() {
  cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo unknown
}
load_start=$(load_average)
rm -f "$work"/native*.json "$work"/load*.txt
for r in $(seq "$runs"); do
  "${norandom[@]}" "$native/bin/tvx_bench" --tvx_work="$work/native" "${native_args[@]}" \
    --benchmark_out="$work/native$r.json" --benchmark_out_format=json >"$work/native$r.log" 2>&1 ||
    fail "the native benchmarks" "$work/native$r.log"
done

# The Windows load runs as many processes as the native benchmarks, so that
# its rows have a spread too.
for r in $(seq "$runs"); do
  (cd "$work/wine" && bash "$harness" "$wine_dir" run "$win/bin/tvx_bench_load.exe" "${load_args[@]}") \
    >"$work/load$r.txt" 2>&1 || fail "the load under Wine" "$work/load$r.txt"
done

eval "$(bash "$harness" "$wine_dir" env)"
# The starts: rounds of the three programs, each round in another order,
# so that what the machine does meanwhile falls on all three alike; each
# round gives one line "NOOP REGTOCFG SETUSERVAR" in milliseconds.
# Without arguments the programs print their usage (and setuservar ends
# with -1, regtocfg with 1).
programs=(tvx_bench_noop regtocfg setuservar)
declare -A status=([tvx_bench_noop]=0 [regtocfg]=1 [setuservar]=255) took=()
: >"$work/start.txt"
for round in $(seq $((start_warmups + start_rounds))); do
  for k in 0 1 2; do
    p=${programs[$(((k + round) % 3))]}
    rc=0
    t0=$EPOCHREALTIME
    wine "$win/bin/$p.exe" </dev/null >/dev/null 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    if [ $rc != "${status[$p]}" ]; then
      echo "measure: $p.exe ended with $rc under Wine, not ${status[$p]}" >&2
      exit 1
    fi
    took[$p]=$(calc "%.3f" "(${t1/[.,]/} - ${t0/[.,]/}) / 1000")
  done
  if [ "$round" -gt "$start_warmups" ]; then
    echo "${took[tvx_bench_noop]} ${took[regtocfg]} ${took[setuservar]}" >>"$work/start.txt"
  fi
done

bash "$here/../tests/shipped/stripped.sh" "$win" "$work/shipped" >"$work/sizes.txt" 2>&1 ||
  fail "the check of the shipped programs" "$work/sizes.txt"

# --- Figures -------------------------------------------------------------------

# median_of: the median of the numbers on standard input, one a line;
# "none" when there is none or a line is not a number.
median_of() {
  sort -g | awk '$1 !~ /^[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?$/ { bad = 1 } { v[NR] = $1 }
    END { if (NR == 0 || bad) print "none";
          else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The native figures, from every process's results: time_ns NAME, the
# median time in nanoseconds; pair NAME REFERENCE, the median of the
# processes' own ratios; counter NAME FIELD.
native_jq() {
  jq -r -s --arg a "$1" --arg b "${2:-}" '
    def entry($n): [.benchmarks[] | select((.run_name | gsub("/(iterations|repeats):[0-9]+"; "")) == $n
      and (.aggregate_name // "median") == "median")] | .[0];
    def ns($n): entry($n) | if . == null then null
      else .real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit]) end;
    .[] | '"$3" "$work"/native[0-9]*.json
}
time_ns() { native_jq "$1" "" 'ns($a)' | median_of; }
ratios() { native_jq "$1" "$2" 'ns($a) as $x | ns($b) as $y | if $x and $y then $x / $y else null end'; }
pair() { ratios "$1" "$2" | median_of; }

# spread_of: "LOW to HIGH" of the numbers on standard input, two decimals.
spread_of() {
  sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f to %.2f", low, high }'
}
# spread NAME REFERENCE: the lowest and highest of the processes' own ratios.
spread() { ratios "$1" "$2" | spread_of; }
counter() { native_jq "$1" "$2" 'entry($a)[$b]' | median_of; }

# start_ms COLUMN: the median start of a program, in milliseconds;
# start_ratio COLUMN: the median over the rounds of its start over the
# no-op program's in the same round.
start_ms() {
  awk -v c="$1" '{ print $c }' "$work/start.txt" | median_of
}
start_ratio() {
  awk -v c="$1" '{ print $c / $1 }' "$work/start.txt" | median_of
}

# The figures under Wine (Wine's console ends lines with CR LF): wine_ns
# KIND SIZE COLUMN, the median over the processes of the project's (3) or
# the reference's (4) nanoseconds, per line of a load or per search;
# wine_spread KIND SIZE, the lowest and highest of the processes' ratios.
wine_lines() {
  for f in "$work"/load[0-9]*.txt; do
    tr -d '\r' <"$f" | awk -v k="$1" -v n="$2" '$1 == k && $2 == n'
  done
}
wine_ns() { wine_lines "$1" "$2" | awk -v c="$3" '{ print $c }' | median_of; }
wine_spread() { wine_lines "$1" "$2" | awk '{ print $3 / $4 }' | spread_of; }

size_kb() {
  awk -v n="$1" '$1 == n { printf "%.0f", $2 / 1024 }' "$work/sizes.txt"
}

# fig NAME VALUE: one figure of the table; each must be a number.
figures=()
fig() {
  printf -v "$1" '%s' "$2"
  figures+=("$1")
}
fig load_file "$(pair load_file_10k/tvx load_file_10k/inih)"
fig load_file_tvx "$(time_ns load_file_10k/tvx)"
fig load_file_inih "$(time_ns load_file_10k/inih)"
fig load_50k_tvx "$(time_ns load_file_50k/tvx)"
fig load_100k_tvx "$(time_ns load_file_100k/tvx)"
fig load_mem "$(pair load_memory_10k/tvx load_memory_10k/inih)"
fig load_mem_tvx "$(time_ns load_memory_10k/tvx)"
fig load_mem_inih "$(time_ns load_memory_10k/inih)"
fig hit "$(pair lookup_hit/tvx lookup_hit/map)"
fig hit_tvx "$(time_ns lookup_hit/tvx)"
fig hit_map "$(time_ns lookup_hit/map)"
fig miss "$(pair lookup_miss/tvx lookup_miss/map)"
fig miss_tvx "$(time_ns lookup_miss/tvx)"
fig miss_map "$(time_ns lookup_miss/map)"
fig sec "$(pair sections/tvx sections/map)"
fig sec_tvx "$(time_ns sections/tvx)"
fig sec_map "$(time_ns sections/map)"
fig merge "$(pair merge_large/tvx merge_large/inih_map)"
fig merge_growth "$(pair merge_large/tvx merge_small/tvx)"
fig merge_map_growth "$(pair merge_large/inih_map merge_small/inih_map)"
fig merge_tvx "$(time_ns merge_large/tvx)"
fig merge_map "$(time_ns merge_large/inih_map)"
fig chain "$(pair chain/tvx chain/map)"
fig chain_tvx "$(time_ns chain/tvx)"
fig chain_map "$(time_ns chain/map)"
fig match "$(pair name_match/tvx name_match/fnmatch)"
fig dir "$(pair dir_open/tvx dir_open/readdir)"
fig dir_tvx "$(time_ns dir_open/tvx)"
fig dir_libc "$(time_ns dir_open/readdir)"
fig alloc "$(pair alloc/tvx alloc/libc)"
fig alloc_tvx "$(time_ns alloc/tvx)"
fig alloc_libc "$(time_ns alloc/libc)"
fig alloc_batch "$(counter alloc/tvx batch)"
fig mem_tvx "$(counter memory/tvx per_file_byte)"
fig mem_map "$(counter memory/inih_map per_file_byte)"
fig wine_1 "$(wine_ns load "${load_sizes[0]}" 3)"
fig wine_2 "$(wine_ns load "${load_sizes[1]}" 3)"
fig wine_3 "$(wine_ns load "${load_sizes[2]}" 3)"
fig wine_plain_1 "$(wine_ns load "${load_sizes[0]}" 4)"
fig wine_plain_3 "$(wine_ns load "${load_sizes[2]}" 4)"
fig wine_search_1 "$(wine_ns search "${search_sizes[0]}" 3)"
fig wine_search_2 "$(wine_ns search "${search_sizes[1]}" 3)"
fig wine_attr_1 "$(wine_ns search "${search_sizes[0]}" 4)"
fig wine_attr_2 "$(wine_ns search "${search_sizes[1]}" 4)"
fig small "$(pair lookup_small/tvx lookup_small/map)"
fig small_tvx "$(time_ns lookup_small/tvx)"
fig small_map "$(time_ns lookup_small/map)"
fig store_1 "$(pair store_1k/tvx store_1k/fwrite)"
fig store_2 "$(pair store_10k/tvx store_10k/fwrite)"
fig store_3 "$(pair store_100k/tvx store_100k/fwrite)"
fig store_3_tvx "$(time_ns store_100k/tvx)"
fig store_3_ref "$(time_ns store_100k/fwrite)"
fig search_1 "$(pair search_small/tvx search_small/stat)"
fig search_2 "$(pair search_large/tvx search_large/stat)"
fig search_1_tvx "$(time_ns search_small/tvx)"
fig search_2_tvx "$(time_ns search_large/tvx)"
fig search_ref "$(time_ns search_small/stat)"
fig expand_1 "$(pair expand_1/tvx expand_1/plain)"
fig expand_4 "$(pair expand_4/tvx expand_4/plain)"
fig expand_16 "$(pair expand_16/tvx expand_16/plain)"
fig expand_1_tvx "$(time_ns expand_1/tvx)"
fig expand_1_ref "$(time_ns expand_1/plain)"
fig many "$(pair merge_many/tvx merge_many/inih_map)"
fig many_tvx "$(time_ns merge_many/tvx)"
fig many_map "$(time_ns merge_many/inih_map)"
fig many_growth "$(pair merge_many/tvx merge_few/tvx)"
fig few_files "$(counter merge_few/tvx files)"
fig many_files "$(counter merge_many/tvx files)"
fig start_noop "$(start_ms 1)"
fig start_regtocfg "$(start_ratio 2)"
fig start_setuservar "$(start_ratio 3)"
fig kb_regtocfg "$(size_kb regtocfg)"
fig kb_setuservar "$(size_kb setuservar)"
fig kb_instassist "$(size_kb instassist)"
fig kb_installer "$(size_kb installer)"

missing=()
for v in "${figures[@]}"; do
  [[ ${!v} =~ ^[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$ ]] && [ "${!v}" != 0 ] || missing+=("$v")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "measure: no figure for: ${missing[*]}" >&2
  exit 1
fi

# --- The table -----------------------------------------------------------------

f0() { calc "%.0f" "$1"; }
f1() { calc "%.1f" "$1"; }
f2() { calc "%.2f" "$1"; }

us() { calc "%.0f" "$1 / 1000"; }
ms() { calc "%.1f" "$1 / 1e6"; }
# The exponent of the time in the number of files: t(many) = t(few) *
# (many / few)^e.
exponent=$(calc "%.2f" "log($many_growth) / log($many_files / $few_files)")

echo "| measurement | today | lowest to highest run | target | reference |"
echo "|---|---|---|---|---|"
echo "| \`load_messages\` of a 10,000-line file | $(f2 "$load_file") × ($(us "$load_file_tvx") µs) | $(spread load_file_10k/tvx load_file_10k/inih) | ≤ 0.70 × | inih \`ini_parse\` of the same file ($(us "$load_file_inih") µs) |"
echo "| the same text from memory (\`load_messages_from\`) | $(f2 "$load_mem") × ($(us "$load_mem_tvx") µs) | $(spread load_memory_10k/tvx load_memory_10k/inih) | ≤ 0.50 × | inih \`ini_parse_string\` ($(us "$load_mem_inih") µs) |"
echo "| \`search_path_list\`, 8 directories of ${search_sizes[0]} / ${search_sizes[1]} entries, the file in the last | $(f2 "$search_1") × / $(f2 "$search_2") × ($(f1 "$search_1_tvx / 1000") / $(f1 "$search_2_tvx / 1000") µs) | $(spread search_small/tvx search_small/stat) / $(spread search_large/tvx search_large/stat) | ≤ 2.00 × | a \`stat\` loop ($(f1 "$search_ref / 1000") µs) |"
echo "| the same under Wine | $(f2 "$wine_search_1 / $wine_attr_1") × / $(f2 "$wine_search_2 / $wine_attr_2") × ($(f1 "$wine_search_1 / 1000") / $(f1 "$wine_search_2 / 1000") µs) | $(wine_spread search "${search_sizes[0]}") / $(wine_spread search "${search_sizes[1]}") | ≤ 2.00 × | a \`GetFileAttributesA\` loop ($(f1 "$wine_attr_1 / 1000") / $(f1 "$wine_attr_2 / 1000") µs) |"
echo "| \`store_messages\` of 1k / 10k / 100k lines | $(f2 "$store_1") × / $(f2 "$store_2") × / $(f2 "$store_3") × ($(ms "$store_3_tvx") ms at 100k) | $(spread store_100k/tvx store_100k/fwrite) at 100k | ≤ 1.50 × at 100k | \`fwrite\` to a temporary and \`rename\` ($(ms "$store_3_ref") ms) |"
echo "| \`expchaine\`, nesting depth 1 / 4 / 16 | $(f2 "$expand_1") × / $(f2 "$expand_4") × / $(f2 "$expand_16") × ($(f0 "$expand_1_tvx") ns at depth 1) | $(spread expand_1/tvx expand_1/plain) at depth 1 | ≤ 2.00 × at depth 1 | a plain recursive substitution ($(f0 "$expand_1_ref") ns) |"
echo "| \`get_parameter\` hit, section of 100 names | $(f2 "$small") × ($(f0 "$small_tvx") ns) | $(spread lookup_small/tvx lookup_small/map) | ≤ 2.00 × | \`std::unordered_map\` ($(f0 "$small_map") ns) |"
echo "| \`get_parameter\`, section of 10,000 names, hit / miss | $(f2 "$hit") × / $(f2 "$miss") × ($(f0 "$hit_tvx") / $(f0 "$miss_tvx") ns) | — | — | \`std::unordered_map\` ($(f0 "$hit_map") / $(f0 "$miss_map") ns) |"
echo "| \`find_section\` + \`get_parameter\`, 1,000 sections of 100 | $(f2 "$sec") × ($(f0 "$sec_tvx") ns) | — | — | \`std::unordered_map\` ($(f0 "$sec_map") ns) |"
echo "| lookup at the end of a \`+\` chain of 10 files | $(f2 "$chain") × ($(f0 "$chain_tvx") ns) | $(spread chain/tvx chain/map) | ≤ 3.00 × | \`std::unordered_map\` ($(f0 "$chain_map") ns) |"
echo "| merge of $(f0 "$many_files") files of one section of 10,000 names | $(f2 "$many") × ($(ms "$many_tvx") ms); from $(f0 "$few_files") to $(f0 "$many_files") files the time grows as files^$exponent | $(spread merge_many/tvx merge_many/inih_map); exponent $(ratios merge_many/tvx merge_few/tvx | awk -v r="$(calc "%.6f" "$many_files / $few_files")" '{ print log($1) / log(r) }' | spread_of) | ≤ 1.00 ×, exponent ≤ 1.05 | inih + \`std::unordered_map\` ($(ms "$many_map") ms) |"
echo "| merging 2 files of one section of 30,000 names | $(f2 "$merge") × ($(f0 "$merge_tvx / 1e6") ms); 4 times the names (7,500 → 30,000): $(f2 "$merge_growth") × the time | — | — | inih + \`std::unordered_map\` ($(f1 "$merge_map / 1e6") ms; 4 times the names: $(f2 "$merge_map_growth") × the time) |"
echo "| Windows build under Wine: load of 100k lines | $(f2 "$wine_3 / $wine_plain_3") × ($(f0 "$wine_3") ns a line; at 10k: $(f2 "$wine_1 / $wine_plain_1") ×) | $(wine_spread load "${load_sizes[2]}") at 100k | ≤ 1.50 × | a plain \`fgets\` parser of the same tool chain ($(f0 "$wine_plain_3") ns a line) |"
echo "| Windows build under Wine: load of 10k / 50k / 100k lines, ns per line | $(f0 "$wine_1") / $(f0 "$wine_2") / $(f0 "$wine_3") (100k ÷ 10k: $(f2 "$wine_3 / $wine_1") ×) | — | — | native: $(f0 "$load_file_tvx / ${load_sizes[0]}") / $(f0 "$load_50k_tvx / ${load_sizes[1]}") / $(f0 "$load_100k_tvx / ${load_sizes[2]}") |"
echo "| \`name_match\` vs \`fnmatch\` (A–Z folding) | $(f2 "$match") × | — | — | glibc \`fnmatch\`, \`FNM_CASEFOLD\` |"
echo "| \`dir_open\` of 10,000 entries vs \`opendir\`/\`readdir\`/\`fnmatch\` | $(f2 "$dir") × ($(us "$dir_tvx") µs) | — | — | glibc ($(us "$dir_libc") µs) |"
echo "| base memory for a 100k-line file | $(f2 "$mem_tvx") × the file's size | — | — | inih + map: $(f2 "$mem_map") × |"
echo "| start of \`regtocfg\` / \`setuservar\` under Wine | $(f2 "$start_regtocfg") × / $(f2 "$start_setuservar") × | — | — | a no-op program of the same tool chain ($(f0 "$start_noop") ms) |"
echo "| size of the shipped programs (\`regtocfg\` / \`setuservar\` / \`instassist\`) | $kb_regtocfg KB / $kb_setuservar KB / $kb_instassist KB, stripped (installer: $kb_installer KB) | — | — | — |"
echo "| \`Wmalloc\` + \`Wfree\`, 16 to 256 bytes | $(f2 "$alloc") × ($(f1 "$alloc_tvx / $alloc_batch") ns a pair) | — | — | \`malloc\` + \`free\` ($(f1 "$alloc_libc / $alloc_batch") ns) |"
echo
echo "Load average (one minute): $load_start at the start, $(load_average) at the end; $runs processes of each benchmark."
if [ $smoke = 1 ]; then
  echo
  echo "(smoke run: small inputs, each benchmark once; these figures mean nothing)"
fi
