# Checks shared by the install and package tests; sourced, not run.
# check_layout <prefix> <repo root>: <prefix> is the installed /usr (or install prefix) tree.

# The application id comes from the build (host/cmake/release.cmake), through the test's environment.
app_id=${KESTROVA_APP_ID:?the tests get KESTROVA_APP_ID from CMake}
icon_sizes=(16 24 32 48 64 128 256)

fail() { echo "FAIL: $*" >&2; exit 1; }

expected_files() {
  echo bin/kestrova
  echo share/applications/$app_id.desktop
  echo share/doc/kestrova/copyright
  echo share/doc/kestrova/changelog.gz
  echo share/doc/kestrova/THIRD-PARTY-NOTICES.txt
  echo share/man/man1/kestrova.1.gz
  for size in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"; done
  echo share/metainfo/$app_id.metainfo.xml
}

# Value of a key in the [Desktop Entry] group.
desktop_value() {
  awk -F= -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

check_layout() {
  local prefix=$1 root=$2
  [ -d "$prefix" ] || fail "no installed tree at $prefix"

  # Exactly the expected files, nothing missing and nothing stray.
  diff -u <(expected_files | sort) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) \
    || fail "installed files differ from the expected list (- expected, + installed)"

  [ -x "$prefix/bin/kestrova" ] || fail "bin/kestrova is not executable"
  file -b "$prefix/bin/kestrova" | grep -q '^ELF 64-bit' || fail "bin/kestrova is not a 64-bit ELF executable"

  local size info
  for size in "${icon_sizes[@]}"; do
    info=$(file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    [ "$info" = "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced" ] \
      || fail "hicolor ${size}x${size} icon is '$info'"
  done

  local desktop="$prefix/share/applications/$app_id.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
  [ "$(desktop_value "$desktop" Type)" = Application ] || fail "desktop entry Type"
  [ "$(desktop_value "$desktop" Name)" = Kestrova ] || fail "desktop entry Name"
  [ -n "$(desktop_value "$desktop" Comment)" ] || fail "desktop entry has no Comment"
  [ "$(desktop_value "$desktop" Categories)" = "Office;Finance;" ] || fail "desktop entry Categories"
  [ "$(desktop_value "$desktop" Icon)" = "$app_id" ] || fail "desktop entry Icon"
  local exec
  exec=$(desktop_value "$desktop" Exec)
  [ "$exec" = kestrova ] || fail "desktop entry Exec is '$exec'"
  [ -x "$prefix/bin/$exec" ] || fail "Exec program $exec is not in the installed bin/"

  local metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "metainfo does not launch $app_id.desktop"

  cmp -s "$root/LICENSE.txt" "$prefix/share/doc/kestrova/copyright" || fail "copyright is not LICENSE.txt"
}
