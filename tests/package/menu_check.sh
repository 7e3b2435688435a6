#!/usr/bin/env bash
# Runs inside a virtual display for deb_test.sh: launches the installed entry as a menu would,
# waits for the program's window, checks it belongs to the entry, then ends the program.
#   menu_check.sh <menu_launch helper> <scratch dir> <installed /usr tree>
set -euo pipefail
helper=$1 scratch=$2 prefix=$3
source "$(dirname "$0")/layout.sh"

# The file exists before the launcher starts: its redirection happens in the background child,
# which may not have run yet when the loop first reads it.
: >"$scratch/launch.pid"
"$helper" "$app_id.desktop" "$prefix/share/icons/hicolor/" >"$scratch/launch.pid" 2>"$scratch/launch.err" &
launcher=$!
pid=""
for _ in $(seq 1 300); do
  pid=$(head -n1 "$scratch/launch.pid")
  [ -n "$pid" ] && break
  kill -0 "$launcher" 2>/dev/null || { cat "$scratch/launch.err" >&2; fail "menu launch failed"; }
  sleep 0.1
done
[ -n "$pid" ] || fail "menu launch reported no process"
trap 'kill "$pid" 2>/dev/null || true' EXIT

[ "$(readlink "/proc/$pid/exe")" = "$prefix/bin/kestrova" ] || fail "the launched process is not the installed kestrova"

window=""
for _ in $(seq 1 600); do  # generous: a loaded machine can take many seconds to map it
  window=$(xdotool search --pid "$pid" --name '^Kestrova$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/launch.err" >&2; fail "the program exited before showing its window"; }
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Kestrova within 60 s"

# Menus and task bars tie the window to its entry through the window class.
wm_class=$( (xprop -id "$window" WM_CLASS || true) | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)".*/\1/p')
expected=$(desktop_value "$prefix/share/applications/$app_id.desktop" StartupWMClass)
[ "$wm_class" = "$expected" ] || fail "window class '$wm_class' does not match StartupWMClass '$expected'"

kill "$pid"
trap - EXIT
wait "$launcher" || { cat "$scratch/launch.err" >&2; fail "the program did not end cleanly"; }
echo "launched from the menu entry: window $window, class $wm_class"
