# Sourced by the display runners (with_display.sh, wayland/with_sway.sh) once they have made their
# scratch folder "$work": a fresh home in it, so that no user profile is read or written, and the
# cleanup on exit of that folder and of the processes the runner lists in "pids" (ended last
# first).

pids=()
# Processes that live in a home (the web engine's helpers end shortly after their program, and the
# command's other leftovers), other than this script and those in "pids". A process is in a home
# when its HOME is that home, the whole entry: the buses started here have a home of their own
# ($work/bus-home), though the XDG folders they inherit lie inside the command's home.
leftovers() {
  local home=$1 path pid
  for path in $(grep -l -z -x -s -F "HOME=$home" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${path#/proc/}; pid=${pid%/environ}
    [ "$pid" = $$ ] || [[ " ${pids[*]} " == *" $pid "* ]] || echo "$pid"
  done
}
# Gives the processes in a home a moment to end by themselves, then ends them.
end_leftovers() {
  local home=$1 deadline=$((SECONDS + 5)) left
  while left=$(leftovers "$home") && [ -n "$left" ]; do
    if [ $SECONDS -ge $deadline ]; then
      kill -9 $left 2>/dev/null
      return 0
    fi
    sleep 0.1
  done
  return 0
}
# Runs on exit, whatever the command's status, and runs every step, so that nothing started here
# outlives the runner: a process left holding the output keeps the caller waiting for it. (In an
# exit trap a bare return gives the status the script exits with, which set -e would end the trap
# on: hence set +e and the explicit returns.) The command's leftovers go first, while the display
# and the buses they may still use are up; then the runner's own processes, last started first;
# then what those started in their own home (the accessibility bus's daemon).
cleanup() {
  set +e
  end_leftovers "$work/home"
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
  end_leftovers "$work/bus-home"
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

# The command's home and XDG folders, all inside the scratch folder.
use_fresh_home() {
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
  export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
