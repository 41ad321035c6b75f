@ECHO OFF
REM Starts the Tavrix command shell.
ECHO Tavrix
