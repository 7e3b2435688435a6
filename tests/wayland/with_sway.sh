#!/usr/bin/env bash
# Runs a command as a Wayland client of a private, headless sway compositor, in a fresh home of
# its own and with no X display, so that nothing can fall back to X11.
#   with_sway.sh [--scale N] [--screen WIDTHxHEIGHT] -- command [args...]
#
# sway is wlroots-based: it gives real keyboard input to its clients through the virtual-keyboard
# protocol (wtype), its window tree with app_id, title and geometry (swaymsg -t get_tree) and
# screenshots (grim). sway refuses to run as root, so when this script runs as root the compositor
# runs as the unprivileged user "nobody" on a runtime folder of its own, and the command stays
# root's: it reaches the compositor through a link to its socket (WAYLAND_DISPLAY) and SWAYSOCK.
# The command's environment gets WAYLAND_DISPLAY, SWAYSOCK, GDK_BACKEND=wayland and, as a desktop
# session has, a D-Bus session bus (dbus-run-session); DISPLAY is unset.
set -euo pipefail

screen=1920x1080
scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--scale N] [--screen WxH] -- command..." >&2; exit 2; }

for program in sway swaymsg; do
  command -v "$program" >/dev/null || { echo "$0: $program is missing (scripts/install-deps tests)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"  # the compositor's user reaches its own folder and the configuration through it
compositor_run="$work/compositor"
mkdir -m 700 "$compositor_run"
as_compositor=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$compositor_run"
  as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# shellcheck source=../fresh_home.sh
source "$(dirname "${BASH_SOURCE[0]}")/../fresh_home.sh"

# Windows float, as on the stacking desktops most users have (GNOME, KDE Plasma): each keeps the
# size it asks for, within its own limits, instead of being tiled to the screen. No borders, no
# X server, one headless output.
cat >"$work/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 resolution $screen scale $scale
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
EOF
chmod 644 "$work/sway.conf"

"${as_compositor[@]}" env -i PATH=/usr/bin:/bin HOME="$compositor_run" XDG_RUNTIME_DIR="$compositor_run" \
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway --config "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
socket=
for _ in $(seq 1 200); do
  socket=$(find "$compositor_run" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit 2>/dev/null || true)
  [ -n "$socket" ] && [ -S "$compositor_run/wayland-1" ] && break
  sleep 0.05
done
[ -n "$socket" ] && [ -S "$compositor_run/wayland-1" ] ||
  { echo "sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
export SWAYSOCK="$socket"
for _ in $(seq 1 200); do swaymsg -t get_outputs >/dev/null 2>&1 && break; sleep 0.05; done
# A keyboard on the seat from the start, as a desktop has: a virtual keyboard that stays (wtype,
# asked to wait a day). Each later wtype adds one of its own for a moment, and the compositor
# sends its keys to the window that has the seat's focus.
WAYLAND_DISPLAY="$compositor_run/wayland-1" XDG_RUNTIME_DIR="$compositor_run" wtype -s 86400000 &
pids+=($!)
# And a pointer, which the command moves with `swaymsg seat seat0 cursor set X Y`.
WAYLAND_DISPLAY="$compositor_run/wayland-1" python3 "$(dirname "${BASH_SOURCE[0]}")/held_pointer.py" \
  >"$work/pointer" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^ready' "$work/pointer" && break; sleep 0.05; done
grep -q '^ready' "$work/pointer" || { echo "no pointer on the compositor's seat" >&2; exit 1; }

use_fresh_home
# The display's socket in the command's own runtime folder, named relative to it, as a desktop
# session has it: the web engine's sandbox lets its page process reach the display only there.
ln "$compositor_run/wayland-1" "$XDG_RUNTIME_DIR/wayland-1"
export WAYLAND_DISPLAY=wayland-1 GDK_BACKEND=wayland
unset DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY

status=0
dbus-run-session -- "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/sway.log" ]; then
  echo "--- sway's log" >&2
  grep -v -e 'drmGetDevices2' -e 'wlr_drm_lease' "$work/sway.log" >&2 || true
fi
exit "$status"
