# What the end-to-end scripts share, sourced by each of them (directly, or
# through assistant/lib.sh and faults/lib.sh): the usage check, the verdict
# of a check (pass, fail and the count of failures), the Windows form of a
# Unix path, text as CR LF, and the values of HKCU\Environment through the
# prefix's own `wine reg`.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/usage.sh"

# The failed checks of the script so far; it ends with status 1 unless 0.
failures=0
# Set by a script to name its case in each failure line: "FAIL (TAG): ...".
fail_tag=""
fail() {
  echo "FAIL${fail_tag:+ ($fail_tag)}: $*"
  failures=$((failures + 1))
}
pass() {
  echo "ok: $*"
}

# Windows form of a Unix path (through Wine's drive Z:).
winpath() {
  local p=${1//\//\\}
  printf 'Z:%s' "$p"
}

# crlf [TEXT]: TEXT (or standard input) with each "\n" as CR LF, as text
# files and the programs' streams hold it.
crlf() {
  if [ $# -gt 0 ]; then printf '%s' "$1"; else cat; fi | perl -pe 's/\n/\r\n/g'
}

# reg_set NAME VALUE, reg_delete NAME, reg_has NAME (status 0 when the value
# exists); reg_entry NAME prints "TYPE VALUE" (REG_SZ, ...), reg_value NAME
# the value and reg_type NAME the type, each nothing and status 1 when the
# value is absent.
reg_set() { wine reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1; }
reg_delete() { wine reg delete 'HKCU\Environment' /v "$1" /f >/dev/null 2>&1; }
reg_has() { wine reg query 'HKCU\Environment' /v "$1" >/dev/null 2>&1; }
reg_entry() {
  # `wine reg query` prints a value as "    NAME    TYPE    VALUE".
  local line rest value prefix="    $1    REG_"
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [ "${line:0:${#prefix}}" = "$prefix" ]; then
      rest=${line:${#prefix}}
      value=""
      [[ "$rest" == *"    "* ]] && value=${rest#*    }
      printf 'REG_%s %s\n' "${rest%%    *}" "$value"
      return 0
    fi
  done < <(wine reg query 'HKCU\Environment' /v "$1" 2>/dev/null)
  return 1
}
reg_value() {
  local entry
  entry=$(reg_entry "$1") || return 1
  printf '%s\n' "${entry#* }"
}
reg_type() {
  local entry
  entry=$(reg_entry "$1") || return 1
  printf '%s\n' "${entry%% *}"
}
