# Helpers of the migration tests, sourced by regtocfg_cases.sh and unc.sh:
# text files as CR LF, and the values of HKCU\Environment through the
# prefix's own `wine reg`.

# Text with each "\n" as CR LF, as text files and the program's streams hold it.
crlf() { printf '%s' "$1" | perl -pe 's/\n/\r\n/g'; }

# reg_set NAME VALUE, reg_delete NAME, reg_value NAME (prints the value or
# nothing; status 1 when the value is absent).
reg_set() { wine reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1; }
reg_delete() { wine reg delete 'HKCU\Environment' /v "$1" /f >/dev/null 2>&1; }
reg_value() {
  local line prefix="    $1    REG_"
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [ "${line:0:${#prefix}}" = "$prefix" ]; then
      line=${line:${#prefix}}
      line=${line#*    }
      printf '%s\n' "$line"
      return 0
    fi
  done < <(wine reg query 'HKCU\Environment' /v "$1" 2>/dev/null)
  return 1
}
