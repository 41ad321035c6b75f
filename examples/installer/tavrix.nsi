; The Tavrix installer of the sample: installs the new installation tree of
; examples/new and runs the suite's three programs at their fixed points:
;   instassist            before the directory is picked (.onInit)
;   instassist <dir>      once it is picked (first thing the section does)
;   setuservar TVXHOME <dir>
;   regtocfg TVXSITE      for the variable this installer puts in the registry
; Each program's exit status is written to <dir>\install.log. In silent
; mode the assistant is given /S: it shows no window, and what its windows
; say goes into the log instead.
;
; makensis -DSUITE_DIR=<folder of the three .exe> -DPRODUCT_DIR=<examples/new>
;          -DOUT_FILE=<installer .exe> tavrix.nsi
; Run it with /S for a silent installation, /D=C:\Dir (last) for another
; directory than C:\Tavrix.

!ifndef SUITE_DIR
  !error "SUITE_DIR must name the folder that holds instassist.exe, setuservar.exe and regtocfg.exe"
!endif
!ifndef PRODUCT_DIR
  !error "PRODUCT_DIR must name the new installation tree (examples/new)"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "tavrix-package.exe"
!endif
; The value the installer gives TVXSITE; its "#" shows that the site file
; keeps it as it is.
!ifndef SITE_NAME
  !define SITE_NAME "Head office #2"
!endif

Unicode false
Name "Tavrix"
OutFile "${OUT_FILE}"
; No blank in the default: ENV lists in environ.cfg are split at blanks.
InstallDir "C:\Tavrix"
RequestExecutionLevel user
ShowInstDetails show
SetCompressor /SOLID lzma

!include LogicLib.nsh

Page directory
Page instfiles

Var log
; The assistant's last run: its exit status, its command line and, in
; silent mode, what its windows said.
Var assistant_status
Var assistant_command
Var assistant_texts

; Runs a command, waits for it, and notes its exit status in the log.
!macro RunStep command
  ExecWait '${command}' $0
  DetailPrint `${command} -> $0`
  FileWrite $log `${command} -> $0$\r$\n`
!macroend

; Runs the assistant with ARGS and waits for it. In silent mode nobody may
; be there to answer its windows: it gets /S, and its standard output (the
; windows' titles and rows) is kept for the log.
!macro RunAssistant args
  ${If} ${Silent}
    StrCpy $assistant_command '"$PLUGINSDIR\instassist.exe" ${args} /S'
    nsExec::ExecToStack $assistant_command
    Pop $assistant_status
    Pop $assistant_texts
  ${Else}
    StrCpy $assistant_command '"$PLUGINSDIR\instassist.exe" ${args}'
    ExecWait $assistant_command $assistant_status
    StrCpy $assistant_texts ""
  ${EndIf}
!macroend

Function .onInit
  ; The assistant tells the user about an earlier installation before the
  ; directory page is shown (also in silent mode, where there is none).
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "${SUITE_DIR}\instassist.exe"
  !insertmacro RunAssistant ""
FunctionEnd

Section "Tavrix"
  CreateDirectory "$INSTDIR"
  FileOpen $log "$INSTDIR\install.log" w
  FileWrite $log "instassist (no argument) -> $assistant_status$\r$\n"
  FileWrite $log $assistant_texts

  ; The directory is picked: the assistant clears the earlier procdos
  ; out of C:\AUTOEXEC.BAT, or removes the old Start-menu group.
  !insertmacro RunAssistant '"$INSTDIR"'
  DetailPrint "$assistant_command -> $assistant_status"
  FileWrite $log "$assistant_command -> $assistant_status$\r$\n"
  FileWrite $log $assistant_texts

  SetOutPath "$INSTDIR"
  File /r "${PRODUCT_DIR}\*.*"
  SetOutPath "$INSTDIR\bin"
  File "${SUITE_DIR}\setuservar.exe"
  File "${SUITE_DIR}\regtocfg.exe"

  !insertmacro RunStep '"$INSTDIR\bin\setuservar.exe" TVXHOME "$INSTDIR"'

  ; A variable that this installer keeps in the registry; regtocfg moves it
  ; into the site environ.cfg.
  WriteRegStr HKCU "Environment" "TVXSITE" "${SITE_NAME}"
  ReadRegStr $1 HKCU "Environment" "TVXSITE"
  FileWrite $log "TVXSITE in the registry before regtocfg: $1$\r$\n"

  ; Programs started from here inherit this process's environment, which
  ; holds what the registry held when the installer started: bring the two
  ; variables that regtocfg reads up to date.
  System::Call 'kernel32::SetEnvironmentVariable(t "TVXHOME", t "$INSTDIR") i .r1'
  System::Call 'kernel32::SetEnvironmentVariable(t "TVXSITE", t "${SITE_NAME}") i .r1'

  !insertmacro RunStep '"$INSTDIR\bin\regtocfg.exe" TVXSITE'
  ClearErrors
  ReadRegStr $1 HKCU "Environment" "TVXSITE"
  IfErrors 0 +3
    FileWrite $log "TVXSITE in the registry after regtocfg: (none)$\r$\n"
    Goto +2
    FileWrite $log "TVXSITE in the registry after regtocfg: $1$\r$\n"

  CreateDirectory "$SMPROGRAMS\Tavrix"
  CreateShortcut "$SMPROGRAMS\Tavrix\Tavrix shell.lnk" "$INSTDIR\procdos\TVXSHELL.BAT"
  FileClose $log
SectionEnd
