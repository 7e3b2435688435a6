#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own made afresh: a silent install puts the
# program under Program Files with its Start-menu shortcut and uninstall entry; the installed
# program starts and reaches its missing-runtime dialog (app_window_test); a silent uninstall
# leaves nothing behind.
#   installer_test.sh <installer.exe> <kestrova_win32_app_window_test.exe> <prefix dir>
set -euo pipefail
installer=$1 window_test=$2
export WINEPREFIX=$3 WINEDEBUG=-all
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

wineboot -i >/dev/null 2>&1
wineserver -w
program_files="$WINEPREFIX/drive_c/Program Files/Kestrova"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrova.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.varnholt.kestrova'

wine "$installer" /S
wineserver -w
for file in kestrova.exe WebView2Loader.dll LICENSE.txt WebView2-LICENSE.txt THIRD-PARTY-NOTICES.txt uninstall.exe; do
  check "installed $file" test -f "$program_files/$file"
done
check "Start-menu shortcut" test -f "$shortcut"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
check "uninstall entry: name" grep -q 'DisplayName *REG_SZ *Kestrova$' <<<"$entry"
check "uninstall entry: version" grep -q 'DisplayVersion *REG_SZ *1\.0\.0$' <<<"$entry"
check "uninstall entry: publisher" grep -q 'Publisher *REG_SZ *Varnholt$' <<<"$entry"
check "uninstall entry: icon" grep -q 'DisplayIcon *REG_SZ *C:\\Program Files\\Kestrova\\kestrova.exe,0$' <<<"$entry"
check "uninstall entry: uninstaller" grep -q 'UninstallString *REG_SZ *"C:\\Program Files\\Kestrova\\uninstall.exe"$' <<<"$entry"

check "the installed program reaches its dialog" wine "$window_test" "$program_files/kestrova.exe"

wine "$program_files/uninstall.exe" /S
wineserver -w
check "program folder removed" test ! -e "$program_files"
check "shortcut removed" test ! -e "$shortcut"
check "uninstall entry removed" bash -c "! wine reg query '$key' >/dev/null 2>&1"

echo "$failures failed"
[ "$failures" -eq 0 ]
