; Where the WebView2 runtime says it is installed, as its distribution guide gives it: the value
; `pv` (its version) under its client key, per machine in HKLM's 32-bit view, per user in HKCU. An
; empty value or "0.0.0.0" means not installed there (a runtime that was removed leaves that), so
; each place is read in turn until one holds a version.
;
;   Call FindWebView2   ; then Pop: the version found, or "" for none
;
; Needs LogicLib.nsh and the registry view set to 64 bits (SetRegView 64).

!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Function FindWebView2
  Push $0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == "0.0.0.0"
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
  Exch $0
FunctionEnd
