# Sourced by the display runners (with_display.sh, wayland/with_sway.sh) once they have made their
# scratch folder "$work": a fresh home in it, so that no user profile is read or written, and the
# cleanup on exit of that folder and of the processes the runner lists in "pids" (ended last
# first).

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

# The command's home and XDG folders, all inside the scratch folder.
use_fresh_home() {
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
  export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
