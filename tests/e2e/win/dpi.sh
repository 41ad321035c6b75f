#!/usr/bin/env bash
# The programs declare themselves aware of the display's resolution, so the
# message window lays itself out for it: at 96 and at 144 dots per inch
# every part of the window (icon, rows, OK button) lies inside its client
# area and no two overlap, the icon included at its larger size. Both
# windows of instassist are checked, each kept as a screenshot.
#   dpi.sh WIN32_BIN ARTIFACTS
source "$(dirname "$0")/../assistant/lib.sh"

desktop='HKCU\Control Panel\Desktop'
set_dpi() {
  wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# layout_ok NAME: checks the geometry lines of the last run.
layout_ok() {
  local name=$1
  local client_w client_h
  read -r client_w client_h < <(printf '%s\n' "$out" | sed -n 's/^geometry client //p')
  local boxes
  boxes=$(printf '%s\n' "$out" | sed -n 's/^geometry id \(-\{0,1\}[0-9]*\): /\1 /p')
  if [ -z "$boxes" ] || [ -z "$client_w" ]; then
    fail "$name: no geometry"
    return
  fi
  local id l t r b ok=1
  while read -r id l t r b; do
    if [ "$l" -lt 0 ] || [ "$t" -lt 0 ] || [ "$r" -gt "$client_w" ] || [ "$b" -gt "$client_h" ]; then
      fail "$name: part $id ($l $t $r $b) outside the client area ${client_w}x$client_h"
      ok=0
    fi
  done <<<"$boxes"
  local id2 l2 t2 r2 b2
  while read -r id l t r b; do
    while read -r id2 l2 t2 r2 b2; do
      [ "$id" -lt "$id2" ] || continue
      if [ "$l" -lt "$r2" ] && [ "$l2" -lt "$r" ] && [ "$t" -lt "$b2" ] && [ "$t2" -lt "$b" ]; then
        fail "$name: parts $id ($l $t $r $b) and $id2 ($l2 $t2 $r2 $b2) overlap"
        ok=0
      fi
    done <<<"$boxes"
  done <<<"$boxes"
  [ $ok -eq 1 ] && pass "$name: every part inside the window, none over another"
}

run_with_geometry() {
  local name=$1
  shift
  out=$(timeout 120 wine "$WINDOW" --timeout 60 --geometry --shot "$(winpath "$ART/$name")" \
    -- "$INSTASSIST" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  [ -x /usr/bin/convert ] && /usr/bin/convert "$ART/$name-1.bmp" "$ART/$name-1.png" 2>/dev/null
  return 0
}

for dpi in 96 144; do
  set_dpi "$dpi"
  reset_state
  make_installation app
  registry_home 'C:\app'
  run_with_geometry "dpi-$dpi-notice"
  expect_eq "$dpi dpi, notice: status" 0 "$status"
  expect_eq "$dpi dpi, notice: one window" 1 "$(windows_seen)"
  layout_ok "$dpi dpi, notice"
  run_with_geometry "dpi-$dpi-warning" 'C:\new'
  expect_eq "$dpi dpi, warning: one window" 1 "$(windows_seen)"
  layout_ok "$dpi dpi, warning"
done

wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
reset_state
finish
