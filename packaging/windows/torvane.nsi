; The Windows installer, made on Linux by makensis (scripts/package):
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder of the files> -DICON=<.ico> -DARCH=win32|win64
;            -DOUTFILE=<setup.exe> torvane.nsi
; Installs for the current user without administrator rights, under
; %LOCALAPPDATA%\Programs\Torvane; for all users (Program Files) with
; /ALLUSERS, from a prompt started as administrator. /S installs silently;
; /D=<folder> chooses the folder. The uninstaller keeps TORVANE.ini.
; ARCH win64 makes a 64-bit installer of the 64-bit programs: it runs where
; no 32-bit program may, and /ALLUSERS puts them in the 64-bit Program Files.
!if "${ARCH}" == "win64"
  Target amd64-unicode
  !define ALL_USERS_DIR "$PROGRAMFILES64"
!else
  Unicode true
  !define ALL_USERS_DIR "$PROGRAMFILES"
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define APP "Torvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Torvane"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "The Torvane authors"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Torvane authors. MIT licence."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

Var AllUsers

Function .onInit
  StrCpy $AllUsers 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Installing for all users needs administrator rights: start the installer as administrator." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
    ; /D= given on the command line wins over this. Compared before the
    ; shell context changes, since $LOCALAPPDATA then names another folder.
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\${APP}"
      StrCpy $INSTDIR "${ALL_USERS_DIR}\${APP}"
    ${EndIf}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Torvane"
  SetOutPath "$INSTDIR"
  File "${STAGE}\torvane.exe"
  File "${STAGE}\torvane-sync.exe"
  File "${STAGE}\LICENSES.txt"
  !if /FileExists "${STAGE}\torvane-images.exe"
  File "${STAGE}\torvane-images.exe"
  !endif
  SetOutPath "$INSTDIR\resources"
  File /r "${STAGE}\resources\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start menu entry starts the program in the user's settings folder,
  ; which holds TORVANE.ini (--menu makes it for a user who has none yet).
  ${If} $AllUsers == 0
    CreateDirectory "$APPDATA\${APP}"
    SetOutPath "$APPDATA\${APP}"
  ${Else}
    StrCpy $OUTDIR ""
  ${EndIf}
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\torvane.exe" "--menu" "$INSTDIR\torvane.exe" 0
  SetOutPath "$INSTDIR"

  ; The system's list of programs (SHCTX: the user's, or with /ALLUSERS
  ; the machine's).
  ${If} $AllUsers == 1
    StrCpy $0 " /ALLUSERS"
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Torvane authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\torvane.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"$0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe"$0 /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

; Only what the installer put there goes; the settings folder with
; TORVANE.ini and anything the user made stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$INSTDIR\torvane.exe"
  Delete "$INSTDIR\torvane-sync.exe"
  Delete "$INSTDIR\torvane-images.exe"
  Delete "$INSTDIR\LICENSES.txt"
  RMDir /r "$INSTDIR\resources"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
