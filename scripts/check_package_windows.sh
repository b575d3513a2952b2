#!/usr/bin/env bash
# Installs each Windows installer built by `make package-windows` silently
# into a Wine prefix of its own and checks what a user gets: the program,
# the demo's list and tunes, the Start-menu entries, the uninstaller, and
# no "Open with" entries unasked; the zip holds the same; the uninstaller
# takes it all away again.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  ok   $1"; }
fail() { failed=$((failed + 1)); echo "  FAIL $1"; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

work=$(mktemp -d)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX=$prefix timeout 30 wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
wine_run() { timeout 300 sh cmake/wine-run.sh "$prefix" "$@" </dev/null >/dev/null 2>&1; }

for build in build-windows build-windows-i686; do
  installer=$(ls -t "$build"/kelvo-*-win*.exe 2>/dev/null | head -n 1)
  zip=${installer%.exe}.zip
  if [ -z "$installer" ] || [ ! -f "$zip" ]; then
    fail "$build: no installer and zip (run 'make package-windows' first)"
    continue
  fi
  echo "package: $installer"
  WINEPREFIX=$prefix timeout 30 wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
  # /S: silent, the "Open with" question answered no; /D: the folder.
  wine_run "$(pwd)/$installer" /S '/D=C:\kelvo'
  dir="$prefix/drive_c/kelvo"
  check "the program" "[ -f '$dir/kelvo.exe' ]"
  check "the demo's list names its tunes relative to the install folder" \
    "grep -q 'demo\\\\twinkle.mid' '$dir/demo/demo.ini'"
  tunes=$(ls "$dir"/demo/*.mid "$dir"/demo/*.wav 2>/dev/null | wc -l)
  check "the demo's five tunes" "[ '$tunes' -eq 5 ]"
  check "the uninstaller" "[ -f '$dir/Uninstall.exe' ]"
  links=$(find "$prefix/drive_c" -path '*Start Menu*' -name '*.lnk' -path '*kelvo*' | sort)
  check "Start-menu entries for kelvo, its demo and the uninstaller" \
    "echo '$links' | grep -q '/kelvo.lnk' && echo '$links' | grep -q '/kelvo demo.lnk' &&
     echo '$links' | grep -q '/Uninstall.lnk'"
  check "an entry in the list of installed programs" \
    "wine_run reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kelvo'"
  check "no 'Open with' entry unasked" \
    "! wine_run reg query 'HKLM\\Software\\Classes\\kelvo.AudioFile' &&
     ! wine_run reg query 'HKCU\\Software\\Classes\\kelvo.AudioFile'"
  listed=$(unzip -Z1 "$zip" 2>/dev/null)
  check "the zip holds kelvo.exe and the demo" \
    "echo '$listed' | grep -q '/kelvo.exe\$' && echo '$listed' | grep -q '/demo/demo.ini\$' &&
     [ \$(echo '$listed' | grep -c '/demo/.*\\.\\(mid\\|wav\\)\$') -eq 5 ]"
  # _?=: the uninstaller runs in place and is waited for.
  wine_run "$dir/Uninstall.exe" /S '_?=C:\kelvo'
  check "uninstalled: the program, the demo and the Start-menu entries gone" \
    "[ ! -e '$dir/kelvo.exe' ] && [ ! -e '$dir/demo' ] &&
     [ -z \"\$(find '$prefix/drive_c' -path '*Start Menu*' -name '*.lnk' -path '*kelvo*')\" ]"
done

echo "package-windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
