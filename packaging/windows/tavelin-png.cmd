@echo off
rem Drop depth pictures on this file: each gives a stereogram PNG file beside
rem it (depth.png gives depth-stereogram.png), which any picture viewer opens.
rem A double click on tavelin.exe, or a drop on it, gives the .srd and .pc$
rem files, as the program always has.
"%~dp0tavelin.exe" --png %*
if errorlevel 1 pause
