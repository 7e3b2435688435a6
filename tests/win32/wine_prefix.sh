#!/usr/bin/env bash
# Makes the Wine prefix a group of tests runs in, or brings it up to date, and waits until Wine has
# finished with it: the set-up fixture of those tests, so that no test starts Wine's first-run
# set-up itself, which under a display without a window manager can wait until the test times out.
#   wine_prefix.sh <prefix dir>
set -uo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine_prefix.sh: no Wine prefix at $WINEPREFIX" >&2; exit 1; }
