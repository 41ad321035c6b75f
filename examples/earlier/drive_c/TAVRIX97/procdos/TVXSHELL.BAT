@ECHO OFF
REM Starts the Tavrix 97 command shell.
SET TVXHOME=C:\TAVRIX97
ECHO Tavrix 97
