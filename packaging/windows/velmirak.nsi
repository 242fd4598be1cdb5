; The per-user setup program of the Windows folder (the one the zip is made of), made with
; makensis by scripts/nsis.sh: Modern UI pages (welcome, licence, folder, progress, finish
; with "Run Velmirak"), no administrator rights, into %LOCALAPPDATA%\Programs\Velmirak by
; default; a Start menu entry with the program's icon, the .uop association for the user and
; an entry among the installed programs with an uninstaller. /S installs and uninstalls
; silently. The uninstaller removes the files the setup program put there and the entries it
; made, nothing else: files the user put into the folder stay, and so does the folder then.
;
; Defined by nsis.sh: VERSION (1.4), VERSION4 (1.4.0.0), FOLDER (the Windows folder),
; FILES (the setup's File commands), REMOVE (the uninstaller's Delete and RMDir commands),
; SIZE_KB (the installed size), ICON, OUTFILE.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!define NAME "Velmirak"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmirak"
!define PUBLISHER "The Velmirak developers"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velmirak"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\velmirak.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Velmirak"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${FOLDER}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "Velmirak" Main
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Velmirak.lnk" "$INSTDIR\velmirak.exe" "" "$INSTDIR\velmirak.exe" 0 \
    SW_SHOWNORMAL "" "Dump UOKR facet map data and list its 2D / UOKR tile ID pairs"

  ; .uop packages open in Velmirak, for this user.
  WriteRegStr HKCU "Software\Classes\.uop" "" "Velmirak.uop"
  WriteRegStr HKCU "Software\Classes\.uop" "Content Type" "application/x-uokr-package"
  WriteRegStr HKCU "Software\Classes\Velmirak.uop" "" "UOKR package"
  WriteRegStr HKCU "Software\Classes\Velmirak.uop\DefaultIcon" "" "$INSTDIR\velmirak.exe,0"
  WriteRegStr HKCU "Software\Classes\Velmirak.uop\shell\open\command" "" '"$INSTDIR\velmirak.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmirak.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the user put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Velmirak.lnk"

  ; The association only while it is still this program's.
  ReadRegStr $0 HKCU "Software\Classes\.uop" ""
  StrCmp $0 "Velmirak.uop" 0 +2
    DeleteRegKey HKCU "Software\Classes\.uop"
  DeleteRegKey HKCU "Software\Classes\Velmirak.uop"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
