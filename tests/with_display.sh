#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a real window manager (openbox), a D-Bus
# session and an accessibility bus of its own, in a fresh home so that no user profile is read or
# written.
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
# shellcheck source=fresh_home.sh
source "$(dirname "${BASH_SOURCE[0]}")/fresh_home.sh"

# The server picks a free display and writes its number to the given descriptor. No key repeats
# (-r): a test's key press whose release comes late on a loaded machine would otherwise type its key
# again, as a key held down does.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset -r 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

use_fresh_home
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# A session bus and the accessibility bus on it, as a desktop session has: without them the toolkit
# and the web engine warn that they cannot reach the accessibility bus on every start, which would
# hide a real warning. The bus starts no services on demand: with the system's session services the
# engine would start the desktop portals, which mount a file system in the runtime folder and
# outlive the run. Both get a home of their own, so that the wait for the command's leftovers
# (above) does not count them: they are ended with the display.
cat >"$work/session-bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
HOME="$work/bus-home" dbus-daemon --config-file="$work/session-bus.conf" --nofork --nopidfile --print-address=3 \
  3>"$work/bus-address" >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/bus-address" ] && break; sleep 0.05; done
[ -s "$work/bus-address" ] || { echo "dbus-daemon did not start" >&2; cat "$work/dbus.log" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
HOME="$work/bus-home" /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
pids+=($!)
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
    grep -q 'string "unix'
}
for _ in $(seq 1 200); do a11y_bus_up && break; sleep 0.05; done
a11y_bus_up || { echo "the accessibility bus did not start" >&2; cat "$work/a11y.log" >&2; exit 1; }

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
