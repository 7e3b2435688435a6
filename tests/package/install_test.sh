#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR lays out the expected files, and the validators
# accept the installed desktop entry and metadata.
#   install_test.sh <build dir> <repo root> <scratch dir>
set -euo pipefail
build=$1 root=$2 scratch=$3
source "$(dirname "$0")/layout.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >"$scratch/install.log" \
  || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
check_layout "$scratch/root/usr" "$root"
echo "install layout OK"
