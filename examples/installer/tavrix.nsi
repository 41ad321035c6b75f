; The Tavrix installer of the sample: installs the new installation tree of
; examples/new, runs the suite's three programs at their fixed points and
; writes an uninstaller that puts the machine back:
;   instassist            before the directory is picked (.onInit)
;   instassist <dir>      once it is picked (leaving the directory page;
;                         silent: first thing the section does)
;   setuservar TVXHOME <dir>
;   regtocfg TVXSITE      for the variable this installer puts in the registry
; <dir> is the short (8.3) form of the directory: the suite splits its
; lists of directories at blanks, commas and semicolons, and the short form
; holds none of them, so "C:\Program Files\Tavrix" works. Only a directory
; whose short form still holds one of them, or a $ or ? (read as the start
; of a variable), is refused, with the reason: on the directory page in a
; message box, silent in %TEMP%\tavrix-install.log with exit code 2.
;
; Every step's status is checked. Each step, its status and the console
; programs' output go to <dir>\install.log; a failed step ends the
; installation there, named in a message box (attended) and in the log,
; with exit code 2. The console programs run through nsExec: no console
; window. In silent mode the assistant is given /S: it shows no window,
; and what its windows say goes into the log.
;
; makensis -DSUITE_DIR=<folder of the three .exe> -DPRODUCT_DIR=<examples/new>
;          -DVERSION_H=<win/version.h> -DOUT_FILE=<installer .exe> tavrix.nsi
; Run it with /S for a silent installation, /D=C:\Dir (last, unquoted, as
; NSIS wants it) for another directory than the per-user programs folder.
; The uninstaller, uninstall.exe in the directory, takes /S too.

!ifndef SUITE_DIR
  !error "SUITE_DIR must name the folder that holds instassist.exe, setuservar.exe and regtocfg.exe"
!endif
!ifndef PRODUCT_DIR
  !error "PRODUCT_DIR must name the new installation tree (examples/new)"
!endif
!ifndef VERSION_H
  !error "VERSION_H must name win/version.h, the suite's version"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "tavrix-package.exe"
!endif
; The value the installer gives TVXSITE; its "#" shows that the site file
; keeps it as it is.
!ifndef SITE_NAME
  !define SITE_NAME "Head office #2"
!endif

; One version for the suite and its installer.
!searchparse /file "${VERSION_H}" '#define TVX_VERSION_TEXT "' VERSION '"'
!searchparse /file "${VERSION_H}" '#define TVX_COMPANY_NAME "' COMPANY '"'
!searchparse /file "${VERSION_H}" '#define TVX_COPYRIGHT "' COPYRIGHT '"'

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrix"
; What the uninstaller needs to know of the machine before the installation.
!define STATE_DIR "$INSTDIR\uninstall"
!define STATE_FILE "$INSTDIR\uninstall\state.ini"
!define UNINSTALL_LOG "$TEMP\tavrix-uninstall.log"

Unicode false
Name "Tavrix"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavrix"
RequestExecutionLevel user
ManifestDPIAware true
ShowInstDetails show
ShowUninstDetails show
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavrix"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tavrix installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey "InternalName" "tavrix-package"
VIAddVersionKey "OriginalFilename" "tavrix-package.exe"

!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

Page directory "" "" DirectoryLeave
Page custom StartMenuPage
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var log
; The assistant's last run: its exit status, its command line and, in
; silent mode, what its windows said.
Var assistant_status
Var assistant_command
Var assistant_texts
; 1 once instassist <dir> has run (attended: leaving the directory page).
Var assisted
; The short (8.3) form of $INSTDIR, the directory the suite is given.
Var short
; The Start-menu folder picked on its page (silent: the default).
Var smfolder
; The step that failed and why, for Fail.
Var failed_step
; The outermost folder that the installation created for its directory
; ("" when only the directory itself, or nothing, was new), which the
; uninstaller takes away again when it is empty.
Var made

; --- helpers ----------------------------------------------------------------

; The reason why the suite cannot address a directory, and what to do.
!define WHY "The Tavrix tools split lists of directories at blanks, commas and semicolons and read $$ and ? as the start of a variable. Setup hands them the short (8.3) form of the directory, which has no blank, comma or semicolon where the drive keeps short names; a $$ stays, and a ? cannot be named at all.$\r$\n$\r$\nPlease choose a directory whose name holds no $$ or ?, such as C:\Tavrix."

; Sets $R2 to the name of the first character of $R0 that the suite
; cannot address in a short form ($ and ?) or that no Windows name may hold
; (which NSIS drops from $INSTDIR), or, when $R1 is 1, that is a blank,
; comma or semicolon; else to "".
Function FindRefusedCharacter
  Push $R3
  Push $R4
  StrCpy $R2 ""
  StrCpy $R3 0
  scan:
    StrCpy $R4 $R0 1 $R3
    StrCmp $R4 "" done
    IntOp $R3 $R3 + 1
    ${If} $R1 == 1
      StrCmp $R4 " " 0 +3
        StrCpy $R2 "a blank"
        Goto done
      StrCmp $R4 "," 0 +3
        StrCpy $R2 "a comma"
        Goto done
      StrCmp $R4 ";" 0 +3
        StrCpy $R2 "a semicolon"
        Goto done
    ${EndIf}
    StrCmp $R4 "$$" 0 +3
      StrCpy $R2 "a $$"
      Goto done
    StrCmp $R4 "?" 0 +3
      StrCpy $R2 "a ?"
      Goto done
    StrCmp $R4 "*" 0 +3
      StrCpy $R2 "a *"
      Goto done
    StrCmp $R4 "|" 0 +3
      StrCpy $R2 "a |"
      Goto done
    StrCmp $R4 "<" 0 +3
      StrCpy $R2 "a <"
      Goto done
    StrCmp $R4 ">" 0 +3
      StrCpy $R2 "a >"
      Goto done
    StrCmp $R4 '"' 0 +3
      StrCpy $R2 "a double quote"
      Goto done
    Goto scan
  done:
  Pop $R4
  Pop $R3
FunctionEnd

; Given in $R0 the directory as the user named it ($INSTDIR is what NSIS
; made of it), creates $INSTDIR, sets $short to its short (8.3) form and
; $R0 to "" when the suite can address it; otherwise sets $R0 to the reason
; and takes away again the folders it created.
Function CheckInstallDir
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R3 $R0
  StrCpy $short ""
  ; Characters that no Windows name may hold (NSIS drops them from
  ; $INSTDIR): the directory meant cannot be made.
  StrCpy $R1 0
  Call FindRefusedCharacter
  ${If} $R2 != ""
    StrCpy $R0 "Tavrix cannot be installed in $R3: its name holds $R2.$\r$\n$\r$\n${WHY}"
    Goto end
  ${EndIf}
  ; The outermost folder that does not exist yet, to take away on refusal.
  StrCpy $R4 ""
  StrCpy $R1 $INSTDIR
  ${Do}
    ${If} $R1 == ""
    ${OrIf} ${FileExists} "$R1\*.*"
      ${Break}
    ${EndIf}
    StrCpy $R4 $R1
    ${GetParent} $R1 $R1
  ${Loop}
  ClearErrors
  CreateDirectory $INSTDIR
  ${If} ${Errors}
    StrCpy $R0 "Tavrix cannot be installed in $R3: the directory cannot be created."
    Goto end
  ${EndIf}
  StrCpy $made $R4
  GetFullPathName /SHORT $short $INSTDIR
  StrCpy $R0 $short
  StrCpy $R1 1
  Call FindRefusedCharacter
  ${If} $short == ""
    StrCpy $R0 "Tavrix cannot be installed in $R3: the system gives no short (8.3) form of it."
  ${ElseIf} $R2 != ""
    StrCpy $R0 "Tavrix cannot be installed in $R3: its short (8.3) form $short holds $R2.$\r$\n$\r$\n${WHY}"
  ${Else}
    StrCpy $R0 ""
  ${EndIf}
  ${If} $R0 != ""
  ${AndIf} $R4 != ""
    ; Empty folders only, from the directory up to the outermost created.
    StrCpy $R1 $INSTDIR
    ${Do}
      RMDir $R1
      ${If} $R1 == $R4
        ${Break}
      ${EndIf}
      ${GetParent} $R1 $R1
    ${LoopUntil} $R1 == ""
  ${EndIf}
  end:
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; Sets $R0 to the directory that /D= names as NSIS reads it: NSIS cuts
; " /D=..." off $CMDLINE, so the text after $CMDLINE in the process's
; command line is what it took, less the trailing blanks it drops. Without
; /D=, $R0 is $INSTDIR. Sets $R1 to 1 when a quoted "/D=..." was given,
; which NSIS ignores.
Function CommandLineDir
  Push $R2
  Push $R3
  StrCpy $R0 $INSTDIR
  StrCpy $R1 0
  ; NSIS leaves a quoted /D= in $CMDLINE.
  StrLen $R3 $CMDLINE
  ${For} $R2 0 $R3
    StrCpy $R0 $CMDLINE 4 $R2
    ${If} $R0 == '"/D='
      StrCpy $R1 1
      ${Break}
    ${EndIf}
  ${Next}
  StrCpy $R0 $INSTDIR
  System::Call 'kernel32::GetCommandLine() t .R3'
  StrLen $R2 $CMDLINE
  StrCpy $R2 $R3 "" $R2
  StrCpy $R3 $R2 4
  ${If} $R3 == " /D="
    StrCpy $R0 $R2 "" 4
    ${Do}
      StrCpy $R3 $R0 1 -1
      ${If} $R3 != " "
        ${Break}
      ${EndIf}
      StrCpy $R0 $R0 -1
    ${Loop}
  ${EndIf}
  Pop $R3
  Pop $R2
FunctionEnd

; Writes a line to install.log and the details.
!macro Log text
  DetailPrint `${text}`
  FileWrite $log `${text}$\r$\n`
!macroend

; Ends the installation at the step named in $failed_step: the log says
; which and why, a message box says so when somebody is there, and the
; installer ends with exit code 2.
Function Fail
  FileWrite $log "Setup stopped: $failed_step$\r$\n"
  FileClose $log
  MessageBox MB_OK|MB_ICONSTOP "Tavrix could not be installed: $failed_step.$\r$\n$\r$\nThe installation stopped there; $INSTDIR\install.log tells what each step did, and the uninstaller in $INSTDIR takes away what was installed." /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; Runs a console program (COMMAND, described as WHAT) without a window,
; notes its status and output in the log and stops the installation
; unless it ended with 0.
!macro RunStep what command
  nsExec::ExecToStack '${command}'
  Pop $0
  Pop $1
  !insertmacro Log `${command} -> $0`
  FileWrite $log $1
  ${If} $0 != "0"
    StrCpy $failed_step "${what} ended with status $0"
    Call Fail
  ${EndIf}
!macroend

; Runs the assistant with ARGS and waits for it. In silent mode nobody may
; be there to answer its windows: it gets /S, and its standard output (the
; windows' titles and rows) is kept for the log. Attended it shows its
; windows, so it is started as the windowed program it is.
!macro RunAssistant args
  ${If} ${Silent}
    StrCpy $assistant_command '"$PLUGINSDIR\instassist.exe" ${args} /S'
    nsExec::ExecToStack $assistant_command
    Pop $assistant_status
    Pop $assistant_texts
  ${Else}
    StrCpy $assistant_command '"$PLUGINSDIR\instassist.exe" ${args}'
    ClearErrors
    ExecWait $assistant_command $assistant_status
    ${If} ${Errors}
      StrCpy $assistant_status "error"
    ${EndIf}
    StrCpy $assistant_texts ""
  ${EndIf}
!macroend

; Copies file $R0 to $R1 as it is; $R0 is left "" when it did not exist.
!macro COPY_FILE_FUNCTION un
Function ${un}CopyFile
  Push $R2
  ${If} ${FileExists} $R0
    System::Call 'kernel32::CopyFile(t R0, t R1, i 0) i .R2'
  ${Else}
    StrCpy $R0 ""
  ${EndIf}
  Pop $R2
FunctionEnd
!macroend
!insertmacro COPY_FILE_FUNCTION ""
!insertmacro COPY_FILE_FUNCTION "un."

; The directory picked: the assistant clears the earlier procdos out of
; C:\AUTOEXEC.BAT (or removes the old Start-menu group, when the earlier
; directory was picked). What C:\AUTOEXEC.BAT and C:\AUTOEXEC.OLD held
; before, and what the rewrite left, are kept for the uninstaller.
Function AssistTarget
  CreateDirectory "${STATE_DIR}"
  StrCpy $R0 "C:\AUTOEXEC.BAT"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.BEFORE"
  Call CopyFile
  StrCpy $R0 "C:\AUTOEXEC.OLD"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.OLD.BEFORE"
  Call CopyFile
  !insertmacro RunAssistant '"$short"'
  StrCpy $R0 "C:\AUTOEXEC.BAT"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.AFTER"
  Call CopyFile
  StrCpy $assisted 1
FunctionEnd

; The directory page: a directory that the suite cannot address is refused
; with the reason, and the page stays. Once it is taken, the assistant acts
; on it; the pick is then final (the next page has no Back).
Function DirectoryLeave
  StrCpy $R0 $INSTDIR
  Call CheckInstallDir
  ${If} $R0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R0"
    Abort
  ${EndIf}
  Call AssistTarget
FunctionEnd

; The Start-menu folder, picked after the assistant's warning about the
; default folder.
Function StartMenuPage
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:Tavrix Setup: Start Menu Folder"
  GetDlgItem $0 $HWNDPARENT 3
  EnableWindow $0 0
  StartMenu::Select /autoadd /text "Select the Start Menu folder for the Tavrix shortcuts:" "Tavrix"
  Pop $0
  ${If} $0 == "success"
    Pop $smfolder
  ${ElseIf} $0 == "cancel"
    ; NSIS's status of a run the user cancelled.
    SetErrorLevel 1
    Quit
  ${Else}
    StrCpy $smfolder "Tavrix"
  ${EndIf}
FunctionEnd

; Refuses the command line's directory in .onInit: the reason in $R0 goes
; to %TEMP%\tavrix-install.log (and a message box when attended), exit 2.
Function RefuseCommandLine
  FileOpen $R1 "$TEMP\tavrix-install.log" w
  FileWrite $R1 "$R0$\r$\n"
  FileClose $R1
  MessageBox MB_OK|MB_ICONEXCLAMATION "$R0" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

Function .onInit
  StrCpy $assisted 0
  StrCpy $smfolder "Tavrix"
  Call CommandLineDir
  ${If} $R1 == 1
    StrCpy $R0 'Tavrix setup does not take a quoted "/D=...": NSIS reads /D= only unquoted and last on the command line, as in /D=C:\Program Files\Tavrix, and would install elsewhere.'
    Call RefuseCommandLine
  ${EndIf}
  ; A silent run has no directory page: the directory named with /D is
  ; checked here, before anything runs.
  ${If} ${Silent}
    Call CheckInstallDir
    ${If} $R0 != ""
      Call RefuseCommandLine
    ${EndIf}
  ${EndIf}

  ; The assistant tells the user about an earlier installation before the
  ; directory page is shown (also in silent mode, where there is none).
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "${SUITE_DIR}\instassist.exe"
  !insertmacro RunAssistant ""
FunctionEnd

Section "Tavrix"
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $log "$INSTDIR\install.log" w
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "Tavrix could not be installed: $INSTDIR\install.log cannot be written." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  FileWrite $log "instassist (no argument) -> $assistant_status$\r$\n"
  FileWrite $log $assistant_texts
  ${If} $assistant_status != "0"
    StrCpy $failed_step "instassist ended with status $assistant_status"
    Call Fail
  ${EndIf}
  !insertmacro Log "directory: $INSTDIR, given to the suite as $short"

  ; What the uninstaller must put back: the TVXHOME from before.
  CreateDirectory "${STATE_DIR}"
  ClearErrors
  ReadRegStr $0 HKCU "Environment" "TVXHOME"
  ${If} ${Errors}
    WriteINIStr "${STATE_FILE}" "TVXHOME" "before" "none"
  ${Else}
    WriteINIStr "${STATE_FILE}" "TVXHOME" "before" "value"
    WriteINIStr "${STATE_FILE}" "TVXHOME" "value" "$0"
  ${EndIf}
  WriteINIStr "${STATE_FILE}" "TVXHOME" "installed" "$short"
  WriteINIStr "${STATE_FILE}" "Start menu" "folder" "$smfolder"
  WriteINIStr "${STATE_FILE}" "Directory" "made" "$made"
  FlushINI "${STATE_FILE}"

  ; The directory is picked: silent, the assistant acts on it now.
  ${If} $assisted != 1
    Call AssistTarget
  ${EndIf}
  !insertmacro Log "$assistant_command -> $assistant_status"
  FileWrite $log $assistant_texts
  ${If} $assistant_status != "0"
    StrCpy $failed_step "instassist $short ended with status $assistant_status"
    Call Fail
  ${EndIf}

  ; From here on the uninstaller can take away what is there.
  ClearErrors
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    StrCpy $failed_step "the uninstaller $INSTDIR\uninstall.exe cannot be written"
    Call Fail
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${PRODUCT_DIR}\*.*"
  SetOutPath "$INSTDIR\bin"
  File "${SUITE_DIR}\setuservar.exe"
  File "${SUITE_DIR}\regtocfg.exe"

  !insertmacro RunStep "setuservar" '"$short\bin\setuservar.exe" TVXHOME "$short"'

  ; A variable that this installer keeps in the registry; regtocfg moves it
  ; into the site environ.cfg.
  ClearErrors
  WriteRegStr HKCU "Environment" "TVXSITE" "${SITE_NAME}"
  ReadRegStr $1 HKCU "Environment" "TVXSITE"
  ${If} ${Errors}
    StrCpy $failed_step "TVXSITE cannot be written in HKCU\Environment"
    Call Fail
  ${EndIf}
  !insertmacro Log "TVXSITE in the registry before regtocfg: $1"

  ; Programs started from here inherit this process's environment, which
  ; holds what the registry held when the installer started: bring the two
  ; variables that regtocfg reads up to date.
  System::Call 'kernel32::SetEnvironmentVariable(t "TVXHOME", t "$short") i .r1'
  System::Call 'kernel32::SetEnvironmentVariable(t "TVXSITE", t "${SITE_NAME}") i .r1'

  !insertmacro RunStep "regtocfg" '"$short\bin\regtocfg.exe" TVXSITE'
  ClearErrors
  ReadRegStr $1 HKCU "Environment" "TVXSITE"
  ${IfNot} ${Errors}
    !insertmacro Log "TVXSITE in the registry after regtocfg: $1"
    StrCpy $failed_step "regtocfg ended with 0, but TVXSITE is still in the registry"
    Call Fail
  ${EndIf}
  !insertmacro Log "TVXSITE in the registry after regtocfg: (none)"

  ClearErrors
  CreateDirectory "$SMPROGRAMS\$smfolder"
  CreateShortcut "$SMPROGRAMS\$smfolder\Tavrix shell.lnk" "$INSTDIR\procdos\TVXSHELL.BAT"
  ${If} ${Errors}
    StrCpy $failed_step "the shortcut in $SMPROGRAMS\$smfolder cannot be created"
    Call Fail
  ${EndIf}
  !insertmacro Log "Start-menu folder: $smfolder"

  ; The entry of Add/Remove Programs, written last: an installation that
  ; stopped halfway is taken away with its own uninstaller.
  ; The key of all entries is taken away again only if this one made it.
  ClearErrors
  EnumRegKey $0 HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall" 0
  ${If} ${Errors}
    WriteINIStr "${STATE_FILE}" "Uninstall" "parent" "created"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ClearErrors
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavrix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    StrCpy $failed_step "the entry HKCU\${UNINSTALL_KEY} cannot be written"
    Call Fail
  ${EndIf}
  !insertmacro Log "installed; uninstaller: $INSTDIR\uninstall.exe"
  FileClose $log
SectionEnd

; --- the uninstaller ------------------------------------------------------------

; Sets $R0 to 1 when files $R0 and $R1 both exist and hold the same bytes,
; else to 0.
Function un.SameFile
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  ClearErrors
  FileOpen $R2 $R0 r
  ${If} ${Errors}
    StrCpy $R0 0
    Goto end
  ${EndIf}
  FileOpen $R3 $R1 r
  ${If} ${Errors}
    FileClose $R2
    StrCpy $R0 0
    Goto end
  ${EndIf}
  StrCpy $R0 0
  ${Do}
    ClearErrors
    FileReadByte $R2 $R4
    ${If} ${Errors}
      ClearErrors
      FileReadByte $R3 $R5
      ${If} ${Errors}
        StrCpy $R0 1
      ${EndIf}
      ${Break}
    ${EndIf}
    FileReadByte $R3 $R5
    ${If} ${Errors}
    ${OrIf} $R4 != $R5
      ${Break}
    ${EndIf}
  ${Loop}
  FileClose $R2
  FileClose $R3
  end:
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd

!macro UnLog text
  DetailPrint `${text}`
  FileWrite $log `${text}$\r$\n`
!macroend

; C:\AUTOEXEC.BAT: when the assistant rewrote it and it is still exactly
; what the rewrite left, the copy the assistant made (C:\AUTOEXEC.OLD, with
; the earlier procdos entry) goes back, and C:\AUTOEXEC.OLD is what it was
; before; otherwise both are left and the log says why.
Function un.RestoreAutoexec
  StrCpy $R0 "${STATE_DIR}\AUTOEXEC.AFTER"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.BEFORE"
  Call un.SameFile
  ${If} $R0 == 1
  ${OrIfNot} ${FileExists} "${STATE_DIR}\AUTOEXEC.AFTER"
    !insertmacro UnLog "C:\AUTOEXEC.BAT: the installation did not change it"
    Return
  ${EndIf}
  StrCpy $R0 "C:\AUTOEXEC.BAT"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.AFTER"
  Call un.SameFile
  ${If} $R0 != 1
    !insertmacro UnLog "C:\AUTOEXEC.BAT left as it is: it changed after the installation rewrote it, so the earlier procdos entry is not put back"
    Return
  ${EndIf}
  StrCpy $R0 "C:\AUTOEXEC.OLD"
  StrCpy $R1 "${STATE_DIR}\AUTOEXEC.BEFORE"
  Call un.SameFile
  ${If} $R0 != 1
    !insertmacro UnLog "C:\AUTOEXEC.BAT left as it is: C:\AUTOEXEC.OLD is no longer the copy the installation made"
    Return
  ${EndIf}
  ClearErrors
  Delete "C:\AUTOEXEC.BAT"
  Rename "C:\AUTOEXEC.OLD" "C:\AUTOEXEC.BAT"
  ${If} ${Errors}
    !insertmacro UnLog "C:\AUTOEXEC.BAT: the earlier file could not be put back from C:\AUTOEXEC.OLD"
    Return
  ${EndIf}
  !insertmacro UnLog "C:\AUTOEXEC.BAT: put back from C:\AUTOEXEC.OLD, with the earlier procdos entry"
  StrCpy $R0 "${STATE_DIR}\AUTOEXEC.OLD.BEFORE"
  StrCpy $R1 "C:\AUTOEXEC.OLD"
  Call un.CopyFile
  ${If} $R0 != ""
    !insertmacro UnLog "C:\AUTOEXEC.OLD: put back as it was before the installation"
  ${EndIf}
FunctionEnd

; TVXHOME: back to its value from before the installation (deleted when
; there was none), as long as it still names this installation.
Function un.RestoreHome
  ReadINIStr $R1 "${STATE_FILE}" "TVXHOME" "installed"
  ReadINIStr $R2 "${STATE_FILE}" "TVXHOME" "before"
  ClearErrors
  ReadRegStr $R0 HKCU "Environment" "TVXHOME"
  ${If} ${Errors}
  ${OrIf} $R1 == ""
  ${OrIf} $R0 != $R1
    !insertmacro UnLog "TVXHOME left as it is ($R0): it does not name this installation"
    Return
  ${EndIf}
  ${If} $R2 == "value"
    ReadINIStr $R2 "${STATE_FILE}" "TVXHOME" "value"
    WriteRegStr HKCU "Environment" "TVXHOME" $R2
    !insertmacro UnLog "TVXHOME: back to $R2"
  ${Else}
    DeleteRegValue HKCU "Environment" "TVXHOME"
    !insertmacro UnLog "TVXHOME: deleted, there was none before"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "Uninstall"
  FileOpen $log "${UNINSTALL_LOG}" w
  !insertmacro UnLog "uninstalling Tavrix from $INSTDIR"
  Call un.RestoreHome
  Call un.RestoreAutoexec

  ReadINIStr $R0 "${STATE_FILE}" "Start menu" "folder"
  ${If} $R0 != ""
    Delete "$SMPROGRAMS\$R0\Tavrix shell.lnk"
    RMDir "$SMPROGRAMS\$R0"
    !insertmacro UnLog "Start-menu folder $R0: removed"
  ${EndIf}

  ReadINIStr $R0 "${STATE_FILE}" "Uninstall" "parent"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $R0 == "created"
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
  !insertmacro UnLog "HKCU\${UNINSTALL_KEY}: removed"

  ReadINIStr $R5 "${STATE_FILE}" "Directory" "made"

  ; The installation's own files and folders; a folder that holds files of
  ; somebody else's stays.
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\client"
  RMDir /r "$INSTDIR\config"
  RMDir /r "$INSTDIR\procdos"
  RMDir /r "${STATE_DIR}"
  Delete "$INSTDIR\README.TXT"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    !insertmacro UnLog "$INSTDIR: kept, it holds files the installation did not put there"
  ${Else}
    !insertmacro UnLog "$INSTDIR: removed"
    ; The folders made to hold it, while they are empty.
    StrCpy $R1 $INSTDIR
    ${Do}
      ${If} $R5 == ""
      ${OrIf} $R1 == $R5
        ${Break}
      ${EndIf}
      ${GetParent} $R1 $R1
      ${If} $R1 == ""
        ${Break}
      ${EndIf}
      RMDir $R1
      ${If} ${FileExists} "$R1\*.*"
        ${Break}
      ${EndIf}
      !insertmacro UnLog "$R1: removed, the installation had made it"
    ${Loop}
  ${EndIf}

  !insertmacro UnLog "uninstalled"
  FileClose $log
SectionEnd
