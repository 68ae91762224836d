#!/bin/sh
# Runs a program of the Windows build under Wine, headless: wine-run.sh PREFIX PROGRAM ARGS...
# The Wine prefix is the build's own (scripts/windows-build.sh creates it).
#
# The program's output goes through files, not straight to our caller: every Wine process the
# program starts (its children, their hidden consoles) inherits Wine's Unix standard error, and
# one that lingers would keep a pipe to ctest open long after the test has ended.
prefix=$1
shift
# A fixed zone with an offset that is neither zero nor whole hours, and no daylight saving time
# (UTC-09:30 all year), so that the tests check local times against fixed texts.
TZ=Pacific/Marquesas
export TZ
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
wine "$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $rc
