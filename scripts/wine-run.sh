#!/bin/sh
# Runs a program of the Windows build under Wine, headless: wine-run.sh PREFIX PROGRAM ARGS...
# The Wine prefix is the build's own (scripts/windows-build.sh creates it).
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
