#!/usr/bin/env bash
# kelvo.exe as a user meets it, under Wine in a Japanese locale: a real
# window on a private X server, a private PulseAudio server whose null sink
# is recorded, files made by sox, and a probe program that reads the window
# and sends it messages from outside, as another program would.
#   - a play list named on the command line loads and plays: the title names
#     the file, its tone reaches the sound server, a file that is no sound
#     shows "エラー:" and the next entry starts after the 3-s wait; names
#     whose code page 932 bytes hold 0x5C play and show right;
#   - WM_SYSCOMMAND 1990 plays and stops, 2015 plays the next entry, 1983 and
#     2016 do nothing;
#   - a dropped pair of WAVE files and a play-list file go in as a drop does;
#   - closing writes the nine settings to the registry, and the next start
#     comes up where the window was;
#   - kelvo.exe --add hands a file to the kelvo that runs.
# Usage: kelvo_exe_test.sh WINE-RUN PREFIX KELVO PROBE
set -uo pipefail
wine_run=$1 prefix=$2 kelvo=$3 probe_exe=$4
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb pulseaudio pactl parec sox iconv /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
started=()
failures=0
# shellcheck source=../shell/lib/processes.sh
. "$here/../shell/lib/processes.sh"
cleanup() {
  stop_wine
  local pid
  for pid in "${started[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=lib/wine_gui.sh
. "$here/lib/wine_gui.sh"
# shellcheck source=../shell/lib/pulse.sh
. "$here/../shell/lib/pulse.sh"

ok() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
probe() { "$wine_run" "$prefix" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
# expect WHAT COMMAND...: the probe's wait succeeds.
expect() {
  local what=$1
  shift
  local out
  if out=$(probe "$@"); then ok "$what"; else fail "$what: ${out//$'\n'/ }"; fi
}
reg() { "$wine_run" "$prefix" reg "$@" 2>/dev/null | tr -d '\r'; }
start_kelvo() {
  "$wine_run" "$prefix" "$kelvo" "$@" >>"$work/kelvo.log" 2>&1 &
  kelvo_pid=$!
  started+=("$kelvo_pid")
}
app=オーディオ再生

# --- the files
media=$work/media
mkdir -p "$media"
sox -q -D -n -r 44100 -c 2 -b 16 "$media/tone1.wav" synth 1.0 sine 440 vol 0.5
sox -q -D -n -r 22050 -c 1 -b 16 "$media/曲ソ表.wav" synth 0.8 sine 660 vol 0.5
sox -q -D -n -r 44100 -c 2 -b 16 "$media/a.wav" synth 0.3 sine 550 vol 0.5
sox -q -D -n -r 44100 -c 2 -b 16 "$media/b.WAV" synth 0.3 sine 770 vol 0.5
echo "this is no sound" >"$media/text.wav"
# The list as a Japanese Windows writes it: code page 932, CR LF.
list=$media/list.ini
{
  printf '[zododizuza]\r\n'
  printf '%s\r\n' "$(winpath "$media/tone1.wav")" "$(winpath "$media/text.wav")" \
    "$(winpath "$media/曲ソ表.wav")"
} | iconv -f UTF-8 -t CP932 >"$list"
dropped=$media/dropped.ini
printf '[zododizuza]\r\n%s\r\n%s\r\n' "$(winpath "$media/b.WAV")" "$(winpath "$media/a.wav")" \
  >"$dropped"

# --- the window system, the sound server, a clean start
stop_wine
start_display || exit 1
start_server "$work/pulse" || exit 1
start_recorder "$work/rec.raw" || exit 1
use_virtual_desktop
key='HKCU\Software\Tessen\kelvo'
reg delete "$key" /f >/dev/null
# List order, no repeat: what plays when is known.
reg add "$key" /v RandomMenu /t REG_DWORD /d 0 /f >/dev/null
reg add "$key" /v RepeatMenu /t REG_DWORD /d 0 /f >/dev/null

# --- a play list on the command line
start_kelvo "$(winpath "$list")"
expect "the main window comes up" wait-window 60000
expect "the first entry plays: the title names it" wait-title "tone1.wav - $app" 20000
expect "the list file's name is shown" wait-label Nameoflist list.ini 5000
expect "the count reads 3" wait-label NumberofList "3 曲" 5000
expect "a file that is no sound shows エラー:" wait-label PlayStatus "エラー:" 20000
failed_at=$(now_ms)
expect "the entry after it starts (its code page 932 name shown right)" \
  wait-title "曲ソ表.wav - $app" 20000
waited=$(($(now_ms) - failed_at))
if [ "$waited" -ge 2800 ] && [ "$waited" -le 15000 ]; then
  ok "the next entry came after the 3-s wait ($waited ms)"
else
  fail "the next entry came $waited ms after the failure, not after the 3-s wait"
fi
expect "the list ends: stopped" wait-label PlayStatus "再生停止:" 20000
expect "the title is the application's again" wait-title "$app" 5000

# --- the system menu's commands, sent by another program
probe syscommand 1990 >/dev/null
expect "1990 plays" wait-label PlayStatus "再生中:" 10000
probe syscommand 1990 >/dev/null
expect "1990 again stops" wait-label PlayStatus "再生停止:" 10000
probe syscommand 1983 >/dev/null
probe syscommand 2016 >/dev/null
sleep 1
expect "1983 and 2016 do nothing" wait-label PlayStatus "再生停止:" 100
probe syscommand 2015 >/dev/null
expect "2015 plays the next entry" wait-label PlayStatus "再生中:" 10000
probe syscommand 1984 >/dev/null
expect "and 1984 stops it" wait-label PlayStatus "再生停止:" 10000

# --- a drop: two WAVE files and a play-list file between them, appended
probe drop "$(winpath "$media/a.wav")" "$(winpath "$dropped")" "$(winpath "$media/b.WAV")" \
  >/dev/null
expect "the drop is counted" wait-label NumberofList "7 曲" 10000
rows=$(probe rows)
expected_rows=$(printf '%s\n' "$(winpath "$media/tone1.wav")" "$(winpath "$media/text.wav")" \
  "$(winpath "$media/曲ソ表.wav")" "$(winpath "$media/a.wav")" "$(winpath "$media/b.WAV")" \
  "$(winpath "$media/a.wav")" "$(winpath "$media/b.WAV")")
if [ "$rows" = "$expected_rows" ]; then
  ok "dropped names and the dropped list's entries stand in drop order"
else
  fail "the rows after the drop:"$'\n'"$rows"
fi
expect "a list dropped on a longer list leaves the list file's name" \
  wait-label Nameoflist list.ini 100

# --- closing stores the settings; the next start restores the place
probe move 100 120 400 320 >/dev/null
expect "the window closes" close 20000
wait "$kelvo_pid" 2>/dev/null
values=$(reg query "$key")
for name in RandomMenu RepeatMenu StatusBarMenu WindowPosMenu InsertModeMenu WindowTop \
  WindowLeft WindowHeight WindowWidth; do
  if ! grep -q "^ *$name *REG_DWORD" <<<"$values"; then fail "$name is not stored as a REG_DWORD"; fi
done
if grep -q "WindowLeft *REG_DWORD *0x64" <<<"$values" &&
  grep -q "WindowTop *REG_DWORD *0x78" <<<"$values" &&
  grep -q "WindowWidth *REG_DWORD *0x190" <<<"$values" &&
  grep -q "WindowHeight *REG_DWORD *0x140" <<<"$values"; then
  ok "the nine settings are stored, the placement as it was"
else
  fail "the stored settings:"$'\n'"$values"
fi
start_kelvo
expect "kelvo starts again" wait-window 30000
sleep 0.5
rect=$(probe rect)
if [ "$rect" = "100 120 400 320" ]; then
  ok "it comes up where it was"
else
  fail "it came up at $rect"
fi

# --- kelvo.exe --add hands the file to the kelvo that runs
(cd "$media" && timeout 60 "$wine_run" "$prefix" "$kelvo" --add tone1.wav) \
  >>"$work/kelvo.log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then ok "kelvo --add ends once handed over"; else fail "kelvo --add ended with $status"; fi
expect "the running kelvo plays the added file" wait-title "tone1.wav - $app" 20000
expect "and counts it" wait-label NumberofList "1 曲" 5000
if [ "$(probe windows)" = "1" ]; then ok "no second player came up"; else fail "more than one kelvo window"; fi
expect "the window closes" close 20000
wait "$kelvo_pid" 2>/dev/null

# --- what the sound server heard
stop_recorder
runs=$(/usr/bin/python3 "$here/../fixtures/sound_runs.py" "$work/rec.raw" 0.05)
echo "stretches of sound recorded (s): ${runs//$'\n'/ }"
if awk 'BEGIN { found = 0 } $1 >= 0.95 && $1 <= 1.10 { found = 1 } END { exit !found }' <<<"$runs"; then
  ok "the 1.0-s tone was heard whole"
else
  fail "no stretch of the 1.0-s tone's length was heard"
  show_log "$work/pulse/server.log"
fi
if awk 'BEGIN { found = 0 } $1 >= 0.75 && $1 <= 0.90 { found = 1 } END { exit !found }' <<<"$runs"; then
  ok "the file with the code page 932 name was heard (0.8 s)"
else
  fail "the 0.8-s tone of 曲ソ表.wav was not heard"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; kelvo's output:"
  show_log "$work/kelvo.log"
  exit 1
fi
echo "all checks passed"
