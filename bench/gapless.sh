#!/usr/bin/env bash
# What a listener hears between two files: kelvo plays to a private
# PulseAudio server whose null sink's monitor is recorded, and the recording
# is read sample by sample. Every WAVE file (made by sox) begins with one
# marker sample far louder than its 2-s tone, so the distance between two
# markers, less the file's own length, is the join: 0 samples when the next
# file follows sample-exactly, more for silence put in, less for audio lost.
#
# Cases, each run RUNS times (min / median of the largest join of a run):
#   two WAVEs in a row, ten WAVEs in a row, ten WAVEs shuffled, and a WAVE
#   then a MIDI file (from the end of the WAVE to the MIDI file's first
#   sound; an organ, whose sound starts at once).
#
# Usage: bench/gapless.sh [KELVO] (default: build/shell/qt/kelvo); RUNS=5.
set -uo pipefail
cd "$(dirname "$0")/.."
kelvo=${1:-build/shell/qt/kelvo}
runs=${RUNS:-5}
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
for tool in pulseaudio pactl parec sox /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
started=()
# shellcheck source=../tests/shell/lib/processes.sh
. tests/shell/lib/processes.sh
cleanup() {
  local pid
  for pid in "${started[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../tests/shell/lib/pulse.sh
. tests/shell/lib/pulse.sh

# The real window under Xvfb when there is one; else Qt's offscreen platform.
if command -v Xvfb >/dev/null; then
  display=":$((90 + RANDOM % 800))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
else
  export QT_QPA_PLATFORM=offscreen
fi
export KELVO_SOUNDFONT=$soundfont
unset KELVO_AUDIO_SINK

start_server "$work/pulse" || exit 1

# The files: a marker sample, then 2 s of 440 Hz at half scale; 88201
# samples in all. And one MIDI note on an organ (program 16).
length=88201
sox -D -n -r 44100 -c 2 -b 16 "$work/marker.wav" synth 1s sine 0 dcshift 0.99
sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 2 sine 440 vol 0.5
for i in $(seq 10); do sox -D "$work/marker.wav" "$work/tone.wav" "$work/f$i.wav"; done
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x10' >"$work/organ.mid"
printf '\x00\xc0\x10\x00\x90\x45\x64\x92\x60\x80\x45\x40\x00\xff\x2f\x00' >>"$work/organ.mid"
list() { # NAME FILE...: a play-list file
  local name=$1 f
  shift
  printf '[zododizuza]\r\n' >"$work/$name.ini"
  for f in "$@"; do printf '%s\r\n' "$f" >>"$work/$name.ini"; done
}
list two "$work/f1.wav" "$work/f2.wav"
list ten "$work"/f{1..10}.wav
list midi "$work/f1.wav" "$work/organ.mid"

# play NAME SHUFFLE SECONDS [--onset]: one run; prints the analysis.
play() {
  local name=$1 shuffle=$2 seconds=$3 onset=${4:-}
  export XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_CONFIG_HOME/Tessen"
  printf '[General]\nRandomMenu=%s\nRepeatMenu=0\n' "$shuffle" >"$XDG_CONFIG_HOME/Tessen/kelvo.conf"
  start_recorder "$work/rec.raw" || return 1
  "$kelvo" "$work/$name.ini" >"$work/kelvo.log" 2>&1 &
  local pid=$!
  started+=("$pid")
  sleep "$seconds"
  stop_pid "$pid"
  stop_recorder
  /usr/bin/python3 bench/join_analysis.py "$work/rec.raw" "$length" $onset
}

# report CASE NAME SHUFFLE SECONDS JOINS [--onset]
report() {
  local label=$1 name=$2 shuffle=$3 seconds=$4 joins=$5 onset=${6:-}
  local worst=() tails="" out
  for _ in $(seq "$runs"); do
    out=$(play "$name" "$shuffle" "$seconds" "$onset")
    local n max tail
    read -r _ n max _ <<<"$(grep '^summary' <<<"$out")"
    tail=$(awk '/^tail/ {print $2}' <<<"$out")
    if [ "${n:-0}" -ne "$joins" ]; then
      echo "$label: a run found $n joins, not $joins"
      max=999
    fi
    worst+=("$max")
    tails+="$tail "
  done
  local sorted min median
  sorted=$(printf '%s\n' "${worst[@]}" | sort -g)
  min=$(head -n 1 <<<"$sorted")
  median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
  printf '%-28s largest join per run: min %8.3f ms, median %8.3f ms; last file heard: %s samples\n' \
    "$label" "$min" "$median" "$tails"
}

echo "kelvo: $kelvo ($runs runs a case; a file is $length samples)"
report "two WAVEs" two 0 7 1
report "ten WAVEs" ten 0 23 9
report "ten WAVEs, shuffled" ten 1 23 9
report "WAVE then MIDI" midi 0 7 1 --onset
