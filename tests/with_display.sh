#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a real window manager (openbox), in a fresh
# home of its own so that no user profile is read or written.
#   with_display.sh [--screen WIDTHxHEIGHT] [--no-wm] -- command [args...]
set -euo pipefail

screen=1920x1080
wm=1
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --no-wm) wm=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxH] [--no-wm] -- command..." >&2; exit 2; }

work=$(mktemp -d)
pids=()
# Processes the command left behind (the web engine's helpers end shortly after their program)
# still use the home: give them a moment, then end them, before removing it.
leftovers() {
  local path pid
  for path in $(grep -l -a -s -F "HOME=$work/home" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${path#/proc/}; pid=${pid%/environ}
    [ "$pid" = $$ ] || [[ " ${pids[*]} " == *" $pid "* ]] || echo "$pid"
  done
}
end_leftovers() {
  local deadline=$((SECONDS + 5)) left
  while left=$(leftovers) && [ -n "$left" ]; do
    if [ $SECONDS -ge $deadline ]; then kill -9 $left 2>/dev/null || true; return; fi
    sleep 0.1
  done
}
cleanup() {
  end_leftovers
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is up once it has announced itself on the root window.
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
fi

status=0
"$@" || status=$?
exit "$status"
