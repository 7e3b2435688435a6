#!/usr/bin/env bash
# Runs a command once for each DPI given, in a Wine prefix kept for this, with the display set to
# that DPI first; the command gets the DPI as its last argument. Wine takes the display's DPI from
# the user's LogPixels (HKCU\Control Panel\Desktop, what winecfg's screen resolution sets), read
# as the session starts: the prefix's wineserver is ended between rows, so that every process of a
# row, the desktop's included, runs at that row's DPI. Each row's status is reported; the first
# failing one is the script's.
#   dpi_rows.sh <prefix> <dpi>... -- command [args...]
set -uo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
shift
dpis=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do dpis+=("$1"); shift; done
[ $# -gt 1 ] && [ ${#dpis[@]} -gt 0 ] || { echo "usage: $0 <prefix> <dpi>... -- command..." >&2; exit 2; }
shift

status=0
for dpi in "${dpis[@]}"; do
  wineserver -k 2>/dev/null
  wineserver -w
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null ||
    { echo "dpi_rows.sh: LogPixels could not be set to $dpi" >&2; exit 1; }
  # The setting is saved as the session ends, and the next one starts with it.
  wineserver -w
  echo "== $dpi DPI"
  "$@" "$dpi"
  row=$?
  echo "== $dpi DPI: status $row"
  [ "$status" != 0 ] || status=$row
done
wineserver -k 2>/dev/null
wineserver -w
exit "$status"
