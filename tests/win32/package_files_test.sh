#!/usr/bin/env bash
# The Windows packages' files, read natively: the third-party notices name every component the
# executable is built from (tests/package/notices_check.sh, against the linker's map); the zip
# holds them beside kestrova.exe; SHA256SUMS beside the installer and the zip matches both.
#   package_files_test.sh <build dir> <version> <component name>...
set -euo pipefail
build=$1 version=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

"$here/../package/notices_check.sh" "$build/kestrova.map" "$build/package/THIRD-PARTY-NOTICES.txt" "$@"

scratch="$build/tests/package-files"
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && cmake -E tar xf "$build/kestrova-$version-win64.zip")
[ "$(cd "$scratch" && ls | sort | tr '\n' ' ')" = \
  "LICENSE.txt THIRD-PARTY-NOTICES.txt WebView2-LICENSE.txt WebView2Loader.dll kestrova.exe " ] \
  || fail "the zip holds: $(cd "$scratch" && ls | tr '\n' ' ')"
cmp "$scratch/THIRD-PARTY-NOTICES.txt" "$build/package/THIRD-PARTY-NOTICES.txt" \
  || fail "the zip's notices are not the build's"

(cd "$build" && sha256sum --check --strict SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(awk '{ print $2 }' "$build/SHA256SUMS" | tr '\n' ' ')" = \
  "kestrova-$version-setup.exe kestrova-$version-win64.zip " ] || fail "SHA256SUMS lists other files"
echo "package files OK"
