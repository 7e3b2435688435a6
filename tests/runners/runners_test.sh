#!/usr/bin/env bash
# The display runners end what they started, whatever their command does: given a command that
# fails, and one that fails leaving a child behind that holds the output, each runner returns the
# command's status, and afterwards no process of its run is left and its scratch folders are gone.
#   runners_test.sh NAME -- runner [options] --
# The command is appended to the runner's line. A run's processes are told by their session: the
# runner starts one of its own (setsid), and the command reports its session and its home.
set -uo pipefail

name=$1
shift 2
runner=("$@")
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
failures=0
fail() {
  echo "FAIL [$name] $*" >&2
  failures=$((failures + 1))
}

# The command: says where it ran, optionally leaves a child that holds the output, then fails.
cat >"$here/command.sh" <<'COMMAND'
#!/usr/bin/env bash
{
  ps -o sid= -p $$ | tr -d ' '
  echo "$HOME"
  echo "${KESTROVA_CDN_LOG:-}"
} >"$1"
[ "$2" = leave-child ] && sleep 600 &
exit 3
COMMAND
chmod +x "$here/command.sh"

# Processes of the given session still running (ended ones not yet reaped aside), one line each.
session_processes() {
  ps -e -o sid=,stat=,pid=,args= | awk -v sid="$1" '$1 == sid && $2 !~ /^Z/ { $1 = ""; $2 = ""; print }'
}

# A runner has its deadline: one that does not return in time has kept the caller waiting.
deadline=60
for case_name in fails leave-child; do
  report="$here/$case_name.where"
  rm -f "$report"
  setsid timeout -k 5 "$deadline" "${runner[@]}" "$here/command.sh" "$report" "$case_name" \
    >"$here/$case_name.out" 2>&1 </dev/null
  status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "$case_name: the runner did not return within $deadline s"
  elif [ "$status" -ne 3 ]; then
    fail "$case_name: the runner gave status $status, not the command's 3"
  fi
  if [ ! -s "$report" ]; then
    fail "$case_name: the command did not run"
    cat "$here/$case_name.out" >&2
    continue
  fi
  { read -r sid; read -r home; read -r cdn_log; } <"$report"
  # A process ending as the runner returned may take a moment more to go; one left running stays.
  for _ in $(seq 1 100); do
    left=$(session_processes "$sid")
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    fail "$case_name: processes of the run are left:"$'\n'"$left"
    pkill -9 -s "$sid" 2>/dev/null
  fi
  for folder in "$(dirname "$home")" ${cdn_log:+"$(dirname "$cdn_log")"}; do
    [ -e "$folder" ] && fail "$case_name: the scratch folder $folder is left"
  done
done

[ "$failures" -eq 0 ] && echo "[$name] both cases: the command's status, nothing left"
exit $((failures > 0))
