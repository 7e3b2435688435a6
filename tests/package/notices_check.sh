#!/usr/bin/env bash
# The third-party notices name every component the executable is built from: each given name as
# a heading, and every Debian package that supplied an archive or object file the linker took
# (read from the linker's map), so that a library linked in later without its notice fails here.
#   notices_check.sh <linker map> <THIRD-PARTY-NOTICES.txt> <component name>...
set -euo pipefail
map=$1 notices=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$map" ] || fail "no linker map at $map"
[ -s "$notices" ] || fail "no notices at $notices"
text=$(tr -d '\r' <"$notices")

for name in "$@"; do
  grep -qxF -- "$name" <<<"$text" || fail "the notices have no heading '$name'"
done

# Files the link took from outside the build tree: archive members ("/x/libfoo.a(member.o)")
# and objects loaded whole ("LOAD /x/crt1.o"). Shared and import-only libraries of the system
# are not built in, but an import library's archive is listed like any other and is named too.
inputs=$( { grep -oE '^/[^ ()]+\.a\(' "$map" | sed 's/($//'
            grep -oE '^LOAD /[^ ()]+\.o$' "$map" | sed 's/^LOAD //'; } | sort -u)
[ -n "$inputs" ] || fail "the linker map names no system archive or object: is it a map of the executable?"
packages=()
for input in $inputs; do
  real=$(realpath -- "$input")
  owner=$(dpkg-query --search "$real" 2>/dev/null || dpkg-query --search "$input" 2>/dev/null) \
    || fail "no installed Debian package holds $input"
  packages+=("${owner%%[:,]*}")
done
named=$(sed -n 's/^Licence text from the Debian package \(.*\):$/\1/p' <<<"$text" | tr ',' '\n' | sed 's/^ *//')
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  grep -qxF -- "$package" <<<"$named" \
    || fail "the executable links files of the Debian package $package, which the notices do not name"
  echo "named: $package"
done
echo "notices OK: $# components, ${#packages[@]} linked system files"
