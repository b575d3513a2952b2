#!/bin/sh
# Runs a Windows program of the build under Wine: WINE-PREFIX PROGRAM ARGS...
# The prefix is the build's own (made at the first run, about 15 s), the
# locale Japanese so that the ANSI code page is 932, as on the Windows the
# program was written for; Wine's messages and its .NET and HTML engines
# (which would ask to be installed) are left out.
prefix=$1
shift
export WINEPREFIX="${WINEPREFIX:-$prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
exec wine "$@"
