# Sourced by the scripts that take arguments, so that each says how it is
# run instead of failing on an unset $1.
# tvx_usage COUNT TEXT "$@": with -h or --help as the first argument, prints
# "usage: TEXT" and ends the script with status 0; with fewer than COUNT
# arguments, prints it on standard error and ends the script with status 2.
tvx_usage() {
  local count=$1 text=$2
  shift 2
  case "${1:-}" in
  -h | --help)
    printf 'usage: %s\n' "$text"
    exit 0
    ;;
  esac
  if [ $# -lt "$count" ]; then
    printf 'usage: %s\n' "$text" >&2
    exit 2
  fi
}
