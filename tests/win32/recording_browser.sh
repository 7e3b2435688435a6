#!/usr/bin/env bash
# Runs a command with a recording program registered as the desktop's default handler of https
# addresses (XDG folders), the handler Wine's browser bridge hands ShellExecuteExW's addresses to.
# Each start of the recorder leaves one file in $KESTROVA_TEST_RECORDS holding its first argument.
#   recording_browser.sh -- command [args...]
set -euo pipefail
[ "${1:-}" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/records" "$work/data/applications" "$work/config"
cat >"$work/record.sh" <<SCRIPT
#!/bin/sh
out="$work/records/\$\$"
printf '%s\0' "\$1" > "\$out.part" && mv "\$out.part" "\$out"
SCRIPT
chmod 700 "$work/record.sh"
cat >"$work/data/applications/kestrova-test-recorder.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Recorder
NoDisplay=true
Exec=$work/record.sh %u
MimeType=x-scheme-handler/https;
ENTRY
printf '[Default Applications]\nx-scheme-handler/https=kestrova-test-recorder.desktop\n' >"$work/config/mimeapps.list"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config"
export KESTROVA_TEST_RECORDS="$work/records"
unset BROWSER
"$@"
