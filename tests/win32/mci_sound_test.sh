#!/usr/bin/env bash
# The MCI device under Wine, playing to a private PulseAudio server whose
# null sink's monitor is recorded: the device's tests run against files made
# by sox and lame, and the recording must hold the WAVE file's whole tone.
# Usage: mci_sound_test.sh WINE-RUN PREFIX MCI_TESTS
set -uo pipefail
wine_run=$1 prefix=$2 tests=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in pulseaudio pactl parec sox lame /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
started=()
# shellcheck source=../shell/lib/processes.sh
. "$here/../shell/lib/processes.sh"
cleanup() {
  local pid
  for pid in "${started[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../shell/lib/pulse.sh
. "$here/../shell/lib/pulse.sh"

media=$work/media
mkdir -p "$media"
sox -q -D -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 1.5 sine 440 vol 0.5
sox -q -D -n -r 44100 -c 2 -b 16 "$media/short.wav" synth 0.5 sine 660 vol 0.5
lame --quiet "$media/tone.wav" "$media/tone.mp3"
echo "this is no sound" >"$media/text.wav"
# One note of 2400 ticks at 480 a beat and 120 beats a minute: 2.5 s.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x10' >"$media/note.mid"
printf '\x00\xc0\x49\x00\x90\x45\x64\x92\x60\x80\x45\x40\x00\xff\x2f\x00' >>"$media/note.mid"

start_server "$work/pulse" || exit 1
start_recorder "$work/rec.raw" || exit 1
KELVO_MCI_MEDIA=$media "$wine_run" "$prefix" "$tests" ${KELVO_MCI_FILTER:+--gtest_filter=$KELVO_MCI_FILTER}
status=$?
stop_recorder
stop_pid "$server"

longest=$(/usr/bin/python3 "$here/../fixtures/sound_runs.py" "$work/rec.raw" 0.05 | sort -g | tail -n 1)
echo "the longest stretch of sound recorded: ${longest:-none} s"
if [ "$status" -ne 0 ]; then
  echo "FAILED: the device's tests"
  exit 1
fi
if awk -v s="${longest:-0}" 'BEGIN { exit !(s >= 1.45) }'; then
  echo "ok: the WAVE file's 1.5 s of tone reached the sound server"
else
  echo "FAILED: the WAVE file was not heard whole (${longest:-0} s)"
  show_log "$work/pulse/server.log"
  exit 1
fi
