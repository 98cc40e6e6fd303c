#!/bin/sh
# CTest's emulator for the MinGW build: runs one Windows program under Wine. The caller
# (scripts/wine-tests.sh) sets WINEPREFIX and starts the Wine server once beforehand.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
