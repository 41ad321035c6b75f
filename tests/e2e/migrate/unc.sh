#!/usr/bin/env bash
# End-to-end case of regtocfg.exe under Wine for an installation on a file
# server: TVXHOME names \\server\share\... (written with `\` or with `/`),
# which Wine resolves through the folder dosdevices/unc/<server>/<share> of
# its prefix. The variable must land in the site file on the share, be
# gone from the registry, and nothing may be written anywhere else.
#
#   unc.sh WIN32_BUILD_DIR backslashes|slashes
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
tvx_usage 2 "unc.sh WIN32_BUILD_DIR backslashes|slashes" "$@"

win32=$1
form=$2
server=tvxe2esrv
share=tvxshare
share_unix="$WINEPREFIX/dosdevices/unc/$server/$share"
home_unix="$share_unix/home-$form"
site_unix="$home_unix/client/instsite/environ.cfg"
case "$form" in
backslashes) home_win="\\\\$server\\$share\\home-$form" ;;
slashes) home_win="//$server/$share/home-$form/" ;;
*)
  echo "unknown form $form"
  exit 2
  ;;
esac
bin_unix="$WINEPREFIX/drive_c/tvxe2e/unc/bin"
exe_win='C:\tvxe2e\unc\bin\regtocfg.exe'
work=$(mktemp -d)
fail_tag="unc $form"

mkdir -p "$bin_unix"
cp "$win32/bin/regtocfg.exe" "$bin_unix/" || { echo "no $win32/bin/regtocfg.exe"; exit 1; }

# The installation on the share: its environ.cfg lists the site directory
# and itself; the site file holds one variable already.
rm -rf "$home_unix"
mkdir -p "$home_unix/config" "$home_unix/client/instsite" "$home_unix/client/tvxconf"
crlf $'[var]\nTVXCONF = $TVXHOME/client/tvxconf\n[path]\nENV = $TVXHOME/client/instsite;$TVXHOME/config\n' \
  >"$home_unix/config/environ.cfg"
crlf $'[var]\nTVXKEEP = kept\n' >"$site_unix"

# Places the old folding sent the site file to: a \server\share folder on
# the current drive (here Z:, the Unix root) or on C:.
strays=("/$server" "$WINEPREFIX/drive_c/$server")
for s in "${strays[@]}"; do [ -e "$s" ] && fail "$s exists before the run"; done

reg_set TVXUNC 'on the share'
env TVXHOME="$home_win" wine "$exe_win" TVXUNC >"$work/out" 2>"$work/err"
status=$?

[ "$status" -eq 0 ] || fail "status $status"
[ -s "$work/out" ] && { fail "standard output:"; cat "$work/out"; }
[ -s "$work/err" ] && { fail "standard error:"; cat "$work/err"; }
if ! cmp -s <(printf '[var]\r\nTVXKEEP = kept\r\nTVXUNC=on the share\r\n') "$site_unix"; then
  fail "the site file on the share differs:"
  od -c "$site_unix" | head -20
fi
for f in "$home_unix/client/instsite"/*.tvx-*; do
  [ -e "$f" ] && fail "left beside the site file: ${f##*/}"
done
if got=$(reg_value TVXUNC); then
  fail "registry value TVXUNC still there ($got)"
fi
for s in "${strays[@]}"; do
  [ -e "$s" ] && { fail "something was written to $s"; rm -rf "$s"; }
done

reg_delete TVXUNC
rm -rf "$work" "$home_unix"
[ "$failures" -eq 0 ] && echo "ok (unc $form)"
[ "$failures" -eq 0 ]
