#!/usr/bin/env bash
# The Win32 windows' tests in their own process: they need a window system,
# which Wine gets from a private X server; a virtual desktop spares them the
# waits for a window manager.
# Usage: window_test.sh WINE-RUN PREFIX TESTS
set -uo pipefail
wine_run=$1 prefix=$2 tests=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/setup.sh installs it)"; exit 1; }
started=()
cleanup() {
  stop_wine
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
# shellcheck source=lib/wine_gui.sh
. "$here/lib/wine_gui.sh"
stop_wine
start_display || exit 1
use_virtual_desktop
"$wine_run" "$prefix" "$tests"
