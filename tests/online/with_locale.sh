#!/usr/bin/env bash
# Runs a command in a locale compiled for this run alone (localedef into a temporary folder named
# by LOCPATH), so that the test needs no locale generated on the machine:
#   with_locale.sh NAME -- command [args...]      NAME as de_DE.UTF-8
set -euo pipefail
[ $# -ge 3 ] && [ "$2" = -- ] || { echo "usage: $0 NAME -- command..." >&2; exit 2; }
name=$1
shift 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
localedef --no-archive -i "${name%%.*}" -f "${name#*.}" "$folder/$name" ||
  { echo "with_locale.sh: cannot compile the locale $name (is Debian's locales package installed?)" >&2; exit 1; }
status=0
env -u LC_ALL -u LANGUAGE LOCPATH="$folder" LANG="$name" "$@" || status=$?
exit "$status"
