#!/usr/bin/env bash
# CPack builds the Debian package, with SHA256SUMS beside it; lintian finds no error or warning in
# it, nor any of its hardening tags; the packaged executable is hardened as Debian's own (read back
# by hardening-check); its control data names the maintainer and the runtime dependencies of what the executable
# links; its contents, unpacked, form the expected layout, with third-party notices that name what
# the executable is built from; and the unpacked desktop entry, found by id as a menu finds it,
# launches the program into a window.
#   deb_test.sh <build dir> <repo root> <scratch dir> <menu_launch helper>
set -euo pipefail
build=$1 root=$2 scratch=$3 helper=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/layout.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/kestrova_1.0.0_$arch.deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no kestrova_1.0.0_$arch.deb"; }
dpkg-deb --info "$deb"
(cd "$scratch/out" && sha256sum --check --strict SHA256SUMS) || fail "SHA256SUMS does not match the package"
[ "$(awk '{ print $2 }' "$scratch/out/SHA256SUMS")" = "$(basename "$deb")" ] || fail "SHA256SUMS lists other files"

# Debian's policy checks, warnings included; the overrides, if any, carry their reasons.
lintian --fail-on error,warning --display-level '>=warning' "$deb" || fail "lintian reports errors or warnings"
# Its hardening tags are only informational: none may be reported all the same.
hardening_tags=$(lintian --display-level '>=info' "$deb" | grep -E ' hardening-' || true)
[ -z "$hardening_tags" ] || fail "lintian reports $hardening_tags"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrova ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.0.0 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Description)" ] || fail "Description missing"
[[ "$(field Maintainer)" =~ ^[^\<]*[^\ \<]\ \<[^@\>]+@kestrova\.com\>$ ]] \
  || fail "Maintainer '$(field Maintainer)' is not a name and an address at kestrova.com"

# Package names in Depends, without versions or alternatives' separators.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | { grep -v '^$' || true; } | sort -u)
echo "Depends on: $(echo $depends)"
for pkg in libwebkit2gtk-4.1-0 bubblewrap xdg-dbus-proxy libgtk-3-0 libbrotli1; do
  grep -qx "$pkg" <<<"$depends" || fail "Depends lacks $pkg"
done
if grep -qE '^libicu[0-9]+$' <<<"$depends"; then fail "Depends names ICU, which the program does not use"; fi

dpkg-deb --extract "$deb" "$scratch/root"
check_layout "$scratch/root/usr" "$root"
file -b "$scratch/root/usr/bin/kestrova" | grep -q ', stripped' || fail "the packaged executable is not stripped"
"$here/hardening_check.py" "$scratch/root/usr/bin/kestrova" "$build/kestrova" || fail "the packaged executable is not hardened"
doc="$scratch/root/usr/share/doc/kestrova"
[ "$(zcat "$doc/changelog.gz" | head -n 1)" = "kestrova (1.0.0) stable; urgency=medium" ] \
  || fail "the changelog does not start with this version"
"$here/notices_check.sh" "$build/kestrova.map" "$doc/THIRD-PARTY-NOTICES.txt" "nlohmann/json"

# Every library the executable links comes from a package it depends on.
for lib in $(objdump -p "$scratch/root/usr/bin/kestrova" | awk '$1 == "NEEDED" { print $2 }'); do
  owners=$( (dpkg --search "*/$lib" 2>/dev/null || true) | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*$//' | sort -u)
  [ -n "$owners" ] || fail "no installed package provides $lib"
  grep -qxF -f <(echo "$owners") <<<"$depends" || fail "$lib comes from $(echo $owners), which is not in Depends"
done

# From the application menu: lookup by desktop id, icon from the theme, launch, a window.
mkdir -p "$scratch/home"
env -i PATH="$scratch/root/usr/bin:/usr/bin:/bin" HOME="$scratch/home" KESTROVA_APP_ID="$app_id" \
  XDG_DATA_DIRS="$scratch/root/usr/share:/usr/share" XDG_DATA_HOME="$scratch/home/data" \
  XDG_CONFIG_HOME="$scratch/home/config" XDG_CACHE_HOME="$scratch/home/cache" NO_AT_BRIDGE=1 \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$here/menu_check.sh" "$helper" "$scratch" "$scratch/root/usr"
echo "package OK"
