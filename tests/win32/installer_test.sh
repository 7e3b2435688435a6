#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own made afresh, both ways it installs:
# - for all users (the default for an administrator, which Wine's user is): the program under
#   Program Files, the Start-menu shortcut for all users, the uninstall entry in HKLM;
# - for the current user (/CurrentUser, what anyone without administrator rights gets): under the
#   user's own programs folder, the user's Start menu and HKCU, nothing per machine.
# Each time the installed program starts and reaches its missing-runtime dialog (app_window_test),
# and the uninstaller, run as the uninstall entry names it, removes what was installed. The user's
# saved web data (the engine's profile in %LOCALAPPDATA%\<identifier>, temporary profiles in the
# temporary folder) goes with /RemoveUserData (tried installed for all users, where the uninstaller
# must still find the user's own folders) and stays by default (for the current user); nothing
# else there is touched. First, the installer's search for the WebView2 runtime, compiled into a
# probe of its own (the installer only informs, so its outcome shows nowhere else).
#   installer_test.sh <installer.exe> <kestrova_win32_app_window_test.exe> <prefix dir>
#                     <folder of webview2_runtime.nsh> <makensis>
set -euo pipefail
installer=$1 window_test=$2 nsh_folder=$4 makensis=$5
export WINEPREFIX=$3 WINEDEBUG=-all
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# A step outside the checks that fails ends the test: saying which, and how.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND (status $?)"' ERR

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

wineboot -i >/dev/null 2>&1
wineserver -w

identifier=com.varnholt.kestrova
# A Windows folder of the prefix's user, as a path here.
user_folder() {  # user_folder <environment variable>
  winepath -u "$(wine cmd /c "echo %$1%" | tr -d '\r')"
}
local_data=$(user_folder LOCALAPPDATA)
temporary=$(user_folder TEMP)
roaming=$(user_folder APPDATA)
windows_local_data=$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"

entry_of() {  # entry_of HKLM|HKCU: the uninstall entry's values, "" when there is none
  local values
  values=$(wine reg query "$1\\$uninstall_key" 2>/dev/null) || return 0
  tr -d '\r' <<<"$values"
}
value_of() {  # value_of <entry text> <value name>
  sed -n "s/^ *$2 *REG_SZ *//p" <<<"$1"
}
# Runs the uninstaller as the entry's QuietUninstallString says, with any further arguments.
uninstall_as_entry() {  # uninstall_as_entry <entry text> [argument...]
  local command program
  command=$(value_of "$1" QuietUninstallString)
  program=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$command")
  shift
  if [ -z "$program" ]; then
    echo "FAILED: the entry names no uninstaller"
    failures=$((failures + 1))
    return 0
  fi
  # shellcheck disable=SC2086  # the entry's arguments, one word each
  wine "$program" ${command#\"$program\"} "$@"
  wineserver -w
}
# What the engine would have left: its profile in the data folder, a temporary profile of a run
# that could not use it, and beside them a folder of someone else's.
leave_user_data() {
  mkdir -p "$local_data/$identifier/EBWebView/Default" "$temporary/kestrova-4242-123456" "$temporary/kestrova.notes" \
    "$local_data/other.program"
  echo cookies >"$local_data/$identifier/EBWebView/Default/Cookies"
  echo cache >"$temporary/kestrova-4242-123456/cache"
}
installed_files() {  # installed_files <folder>: every file the installer puts there
  local file
  for file in kestrova.exe WebView2Loader.dll LICENSE.txt WebView2-LICENSE.txt THIRD-PARTY-NOTICES.txt uninstall.exe; do
    [ -f "$1/$file" ] || { echo "missing: $1/$file"; return 1; }
  done
}

# --- the WebView2 runtime, where its distribution guide says it registers ------------------------
# Its version `pv` per machine (HKLM's 32-bit view) or per user (HKCU); empty or "0.0.0.0" is not
# installed there. The probe is the installer's own function, run as the installer runs it.
probe_folder=$(mktemp -d)
cat >"$probe_folder/probe.nsi" <<'NSI'
Unicode true
Target amd64-unicode
OutFile probe.exe
RequestExecutionLevel user
SilentInstall silent
!include "LogicLib.nsh"
!include "webview2_runtime.nsh"
Section
  SetRegView 64
  Call FindWebView2
  Pop $0
  FileOpen $1 "$EXEDIR\found.txt" w
  FileWrite $1 "$0"
  FileClose $1
SectionEnd
NSI
(cd "$probe_folder" && "$makensis" -V1 "-X!addincludedir $nsh_folder" probe.nsi)
client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
machine_key="HKLM\\SOFTWARE\\WOW6432Node\\$client" user_key="HKCU\\Software\\$client"
runtime_found() {  # runtime_found <HKLM pv or -> <HKCU pv or -> <version expected, or "">
  local place value
  for place in machine_key user_key; do wine reg delete "${!place}" /f >/dev/null 2>&1 || true; done
  [ "$1" = - ] || wine reg add "$machine_key" /v pv /d "$1" /f >/dev/null
  [ "$2" = - ] || wine reg add "$user_key" /v pv /d "$2" /f >/dev/null
  rm -f "$probe_folder/found.txt"
  wine "$probe_folder/probe.exe"
  wineserver -w
  [ "$(cat "$probe_folder/found.txt")" = "$3" ] || { echo "found: '$(cat "$probe_folder/found.txt")'"; return 1; }
}
while read -r machine user expected what; do
  check "runtime: $what" runtime_found "$machine" "$user" "${expected#-}"
done <<'ROWS'
- - - none anywhere
131.0.2903.40 - 131.0.2903.40 per machine
- 131.0.2903.40 131.0.2903.40 per user
0.0.0.0 131.0.2903.40 131.0.2903.40 per user, with the machine's value saying not installed
0.0.0.0 - - the machine's value saying not installed, none per user
- 0.0.0.0 - the user's value saying not installed
ROWS
for place in machine_key user_key; do wine reg delete "${!place}" /f >/dev/null 2>&1 || true; done
rm -rf "$probe_folder"

# --- asked for by itself, the installer needs no administrator rights ------------------------------
# Its manifest asks for the highest level the user has: elevation for an administrator, none for
# anyone else (who then installs for themselves); before, requireAdministrator.
check "installer manifest: requestedExecutionLevel highestAvailable" grep -aq 'requestedExecutionLevel level="highestAvailable"' "$installer"
check "installer manifest: no requireAdministrator" bash -c "! grep -aq requireAdministrator '$installer'"

# --- for all users ---------------------------------------------------------------------------------
program_files="$WINEPREFIX/drive_c/Program Files/Kestrova"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrova.lnk"
wine "$installer" /S
wineserver -w
check "all users: installed files" installed_files "$program_files"
check "all users: Start-menu shortcut" test -f "$shortcut"
entry=$(entry_of HKLM)
check "all users: uninstall entry: name" grep -q 'DisplayName *REG_SZ *Kestrova$' <<<"$entry"
check "all users: uninstall entry: version" grep -q 'DisplayVersion *REG_SZ *1\.0\.0$' <<<"$entry"
check "all users: uninstall entry: publisher" grep -q 'Publisher *REG_SZ *Varnholt$' <<<"$entry"
check "all users: uninstall entry: icon" grep -q 'DisplayIcon *REG_SZ *C:\\Program Files\\Kestrova\\kestrova.exe,0$' <<<"$entry"
check "all users: uninstall entry: uninstaller" \
  grep -q 'UninstallString *REG_SZ *"C:\\Program Files\\Kestrova\\uninstall.exe" /AllUsers$' <<<"$entry"
check "all users: no entry for the user" test -z "$(entry_of HKCU)"
check "all users: the installed program reaches its dialog" wine "$window_test" "$program_files/kestrova.exe"

# Installed for all users, the uninstaller works in the machine's folders; the data it removes
# on request is still the uninstalling user's own.
leave_user_data
uninstall_as_entry "$entry" /RemoveUserData
check "all users: program folder removed" test ! -e "$program_files"
check "all users: shortcut removed" test ! -e "$shortcut"
check "all users: uninstall entry removed" test -z "$(entry_of HKLM)"
check "all users: /RemoveUserData removes the user's saved web data" test ! -e "$local_data/$identifier"
check "all users: /RemoveUserData removes the temporary profile" test ! -e "$temporary/kestrova-4242-123456"
check "all users: another program's data folder is left" test -d "$local_data/other.program"
check "all users: a folder in the temporary folder not named as a profile is left" test -d "$temporary/kestrova.notes"

# --- for the current user --------------------------------------------------------------------------
user_shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Kestrova.lnk"
wine "$installer" /S /CurrentUser
wineserver -w
entry=$(entry_of HKCU)
location=$(value_of "$entry" InstallLocation)
check "current user: installed under the user's own programs folder" \
  test "$location" = "$windows_local_data\\Programs\\Kestrova"
user_programs=$(winepath -u "$location")
check "current user: installed files" installed_files "$user_programs"
check "current user: the user's Start-menu shortcut" test -f "$user_shortcut"
check "current user: nothing under Program Files" test ! -e "$program_files"
check "current user: no shortcut for all users" test ! -e "$shortcut"
check "current user: no entry for the machine" test -z "$(entry_of HKLM)"
check "current user: uninstall entry: name" grep -q 'DisplayName *REG_SZ *Kestrova$' <<<"$entry"
check "current user: uninstall entry: uninstaller" \
  test "$(value_of "$entry" UninstallString)" = "\"$location\\uninstall.exe\" /CurrentUser"
check "current user: the installed program reaches its dialog" wine "$window_test" "$user_programs/kestrova.exe"

leave_user_data
uninstall_as_entry "$entry"
check "current user: program folder removed" test ! -e "$user_programs"
check "current user: shortcut removed" test ! -e "$user_shortcut"
check "current user: uninstall entry removed" test -z "$(entry_of HKCU)"
check "current user: the saved web data kept by default" test -f "$local_data/$identifier/EBWebView/Default/Cookies"
check "current user: the temporary profile kept by default" test -f "$temporary/kestrova-4242-123456/cache"

echo "$failures failed"
[ "$failures" -eq 0 ]
