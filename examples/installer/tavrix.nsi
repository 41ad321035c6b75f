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
; The directory must be one that the suite can address: its lists of
; directories are split at blanks, commas and semicolons, and $ and ? start
; references, so an installation in "C:\Program Files\Tavrix" could not be
; named in ENV and would lose its site and user files. The directory page
; refuses such a directory and says why; a silent run writes the reason to
; %TEMP%\tavrix-install.log and ends with exit code 2 before anything runs.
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

Page directory "" "" DirectoryLeave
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

; Given a directory in $R0, sets $R0 to the reason why the suite cannot
; address it, or to "" when it can.
Function CheckInstallDir
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R3 $R0
  StrCpy $R0 ""
  StrCpy $R1 0
  scan:
    StrCpy $R2 $R3 1 $R1
    StrCmp $R2 "" done
    StrCmp $R2 " " 0 +3
      StrCpy $R2 "a blank"
      Goto refuse
    StrCmp $R2 "," 0 +3
      StrCpy $R2 "a comma"
      Goto refuse
    StrCmp $R2 ";" 0 +3
      StrCpy $R2 "a semicolon"
      Goto refuse
    StrCmp $R2 "$$" 0 +3
      StrCpy $R2 "a $$"
      Goto refuse
    StrCmp $R2 "?" 0 +3
      StrCpy $R2 "a ?"
      Goto refuse
    IntOp $R1 $R1 + 1
    Goto scan
  refuse:
    StrCpy $R0 "Tavrix cannot be installed in $R3: its name holds $R2.$\r$\n$\r$\nThe Tavrix tools split lists of directories at blanks, commas and semicolons and read $$ and ? as the start of a variable, so they could not find the files of an installation there.$\r$\n$\r$\nPlease choose a directory whose name holds none of these characters, such as C:\Tavrix."
  done:
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; Sets $R0 to the directory that the command line asks for: the text after
; its last " /D=" as the process got it, else $INSTDIR. (NSIS drops the
; characters that no Windows name may hold, such as ?, before $INSTDIR gets
; the directory, and cuts /D off $CMDLINE.)
Function CommandLineDir
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R0 $INSTDIR
  System::Call 'kernel32::GetCommandLine() t .R3'
  StrLen $R1 $R3
  find:
    IntOp $R1 $R1 - 1
    IntCmp $R1 0 found found
    StrCpy $R2 $R3 4 $R1
    StrCmpS $R2 " /D=" 0 find
    IntOp $R1 $R1 + 4
    StrCpy $R0 $R3 "" $R1
  found:
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; The directory page: a directory that the suite cannot address is refused
; with the reason, and the page stays.
Function DirectoryLeave
  StrCpy $R0 $INSTDIR
  Call CheckInstallDir
  StrCmp $R0 "" +3
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R0"
    Abort
FunctionEnd

Function .onInit
  ; A silent run has no directory page: the directory named with /D is
  ; checked here, before anything runs.
  IfSilent 0 directory_checked
    Call CommandLineDir
    Call CheckInstallDir
    StrCmp $R0 "" directory_checked
    FileOpen $R1 "$TEMP\tavrix-install.log" w
    FileWrite $R1 "$R0$\r$\n"
    FileClose $R1
    SetErrorLevel 2
    Quit
  directory_checked:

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
