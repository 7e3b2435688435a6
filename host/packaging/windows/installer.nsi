; The Windows installer: installs Kestrova for all users under Program Files or, without
; administrator rights, for the current user only under their own programs folder; either way with
; a Start-menu shortcut and an entry in the list of installed programs, and an uninstaller that
; removes them and, when asked, the user's saved web data.
;
;   kestrova-<version>-setup.exe [/S] [/AllUsers | /CurrentUser]
;   uninstall.exe [/S] [/AllUsers | /CurrentUser] [/RemoveUserData]
;
; An administrator chooses on a page (per machine by default); anyone else installs for
; themselves. The uninstall entry names the uninstaller with the mode it was installed in.
;
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder with the files> -DIDENTIFIER=<application id>
;            -DPRODUCT=<product name> -DPUBLISHER=<name> -DOUTFILE=<installer.exe> installer.nsi
;
; STAGE holds kestrova.exe, WebView2Loader.dll, LICENSE.txt, WebView2-LICENSE.txt,
; THIRD-PARTY-NOTICES.txt and icon.ico. The build (host/cmake/windows_package_files.cmake) passes
; the identifier, product name and publisher CMake sets for every artefact.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The installed files get the time of installing, not that of the build: the installer then holds
; no time of its own, and two builds of one commit are the same bytes.
SetDateSave off

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

; The web engine's profile of the user who runs Kestrova: %LOCALAPPDATA%\<identifier>, where the
; program puts it. Kept on uninstall unless the user asks (a later install keeps its caches and
; site data); the temporary profiles the program falls back on when that folder cannot be used
; are named kestrova-<process>-<tick> in the user's temporary folder.
!define DATA_FOLDER "${IDENTIFIER}"
!define TEMPORARY_PROFILES "kestrova-*"

; Per machine or per user (NSIS MultiUser). "Highest" asks an administrator for elevation and
; runs anyone else as they are, who can then install for themselves only.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; A new install goes where, and in the mode, an earlier one went.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"

!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!addincludedir "${__FILEDIR__}"
!include "webview2_runtime.nsh"

Name "${PRODUCT}"
; The line above the buttons names the product, not the tool that built the installer.
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
; Installing for all users, the installer runs elevated: what it starts itself would run elevated
; too, the web engine with it, perhaps on another user's data folder. Explorer runs as the user who
; is logged in, so the program is started through it (installing for oneself, the same user).
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsLoggedInUser
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
; What the program is built from, with its licences; read, not agreed to.
!define MUI_PAGE_HEADER_TEXT "Third-party notices"
!define MUI_PAGE_HEADER_SUBTEXT "${PRODUCT} includes these components."
!define MUI_LICENSEPAGE_TEXT_TOP "Press Page Down to see the rest of the notices."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "These notices are also installed as THIRD-PARTY-NOTICES.txt beside the program."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\THIRD-PARTY-NOTICES.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
; The one choice: whether the saved web data goes too. Unticked by default.
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} is removed from this computer. Its saved web data (the page's caches and site data, in your local application data folder) stays unless you tick it; ${PRODUCT} starts without it."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function StartAsLoggedInUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\kestrova.exe"'
FunctionEnd

Function .onInit
  SetRegView 64
  !insertmacro MULTIUSER_INIT
FunctionEnd

; Kestrova shows its page in the WebView2 runtime, which Windows 11 has and Windows 10 may not.
; Asked before anything is copied, in the installing user's own registry (webview2_runtime.nsh).
; Installing for oneself the installer runs as that user, so HKCU is theirs, not an
; administrator's.
Function CheckWebView2
  Call FindWebView2
  Pop $0
  ${If} $0 == ""
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which was not found on this computer.$\r$\n$\r$\nDownload and install it from:$\r$\n${WEBVIEW2_DOWNLOAD}" /SD IDOK
  ${EndIf}
FunctionEnd

; The Start-menu shortcut carries the application identifier as its AppUserModelID, the one the
; running program sets for its process, so that a pinned shortcut and the open window are one
; taskbar button. Set through the shortcut's property store (IShellLinkW, IPersistFile,
; IPropertyStore; PKEY_AppUserModel_ID is {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5, a VT_LPWSTR).
; A failure leaves an ordinary shortcut.
Function SetShortcutAppId
  Pop $R0  ; the shortcut's path
  StrCpy $R1 0  ; IShellLinkW
  StrCpy $R2 0  ; IPersistFile
  StrCpy $R3 0  ; IPropertyStore
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R1) i .r0'
  ${If} $0 <> 0
    DetailPrint "The shortcut keeps no application identifier: no shell link object ($0)."
    Return
  ${EndIf}
  System::Call '$R1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .R2) i .r0'
  ${If} $0 = 0
    System::Call '$R2->5(w R0, i 2) i .r0'  ; Load, STGM_READWRITE
  ${EndIf}
  ${If} $0 = 0
    System::Call '$R1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .R3) i .r0'
  ${EndIf}
  ${If} $0 = 0
    System::Call '*(&w128 "${IDENTIFIER}") p .R4'
    System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .R5'
    ; PROPVARIANT: vt VT_LPWSTR (31), three reserved words, then the string's address.
    System::Call '*(&i2 31, &i2 0, i 0, p R4, p 0) p .R6'
    System::Call '$R3->6(p R5, p R6) i .r0'  ; SetValue
    ${If} $0 = 0
      System::Call '$R3->7() i .r0'  ; Commit
    ${EndIf}
    ${If} $0 = 0
      System::Call '$R2->6(w R0, i 1) i .r0'  ; Save
    ${EndIf}
    System::Free $R6
    System::Free $R5
    System::Free $R4
  ${EndIf}
  ${If} $0 <> 0
    DetailPrint "The shortcut keeps no application identifier ($0)."
  ${EndIf}
  ${If} $R3 <> 0
    System::Call '$R3->2()'
  ${EndIf}
  ${If} $R2 <> 0
    System::Call '$R2->2()'
  ${EndIf}
  System::Call '$R1->2()'
FunctionEnd

Section "${PRODUCT}"
  Call CheckWebView2

  SetOutPath "$INSTDIR"
  File "${STAGE}\kestrova.exe"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\WebView2-LICENSE.txt"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrova.exe"
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppId

  ; SHCTX: HKLM installed for all users, HKCU for the current one.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrova.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "-un.${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\kestrova.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\WebView2-LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; The data of the user who uninstalls (other users' profiles are theirs to remove). The engine
; must have ended first: files of a running Kestrova stay, and the user is told.
Section /o "un.${PRODUCT}'s saved web data" UserData
  SetShellVarContext current
  ${If} $LOCALAPPDATA != ""
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
    ${If} ${FileExists} "$LOCALAPPDATA\${DATA_FOLDER}\*.*"
      MessageBox MB_OK|MB_ICONEXCLAMATION "Some of ${PRODUCT}'s saved web data is in use and stays in $LOCALAPPDATA\${DATA_FOLDER}. Close ${PRODUCT} and remove the folder." /SD IDOK
    ${EndIf}
  ${EndIf}
  ${If} $TEMP != ""
    FindFirst $0 $1 "$TEMP\${TEMPORARY_PROFILES}"
    ${DoWhile} $1 != ""
      ${If} ${FileExists} "$TEMP\$1\*.*"
        RMDir /r "$TEMP\$1"
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
  ${EndIf}
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${EndIf}
SectionEnd

; After the sections: it selects one of them.
Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/RemoveUserData" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UserData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
