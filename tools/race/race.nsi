; The race's NSIS installer (scripts/bench-race): the benchmark's files, packed solid with LZMA and
; a 64 MB dictionary into the 64-bit Unicode stub, installed silently with an uninstaller and an
; uninstall entry, as a product's installer would.
;   makensis -DSOURCE=DIR -DOUTPUT=FILE race.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
SetCompressorDictSize 64
Name "Kesto race (NSIS)"
OutFile "${OUTPUT}"
InstallDir "C:\KestoRace\nsis"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestoRaceNsis"

Section
  SetOutPath "$INSTDIR"
  File /r /x bench.manifest "${SOURCE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kesto race (NSIS)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
SectionEnd

Section Uninstall
  RMDir /r "$INSTDIR"
  SetRegView 64
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
