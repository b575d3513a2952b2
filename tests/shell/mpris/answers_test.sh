#!/usr/bin/env bash
# What kelvo answers other programs on the session bus, checked as they see
# it: the real kelvo in a real window (Xvfb), a private session bus.
#   dbus-run-session -- answers_test.sh KELVO
# - Seeked carries the place moved to; a seek past the end, however far,
#   goes on to the next entry;
# - OpenUri takes local file URIs only, their escapes decoded to the exact
#   bytes of the name;
# - two Next commands at once leave the selected row's file playing;
# - a track id names its entry while that stays in the list;
# - Volume is set, read back, told, and holds across files;
# - after the list has ended by itself, Play and PlayPause play.
set -u
kelvo=$1
for tool in Xvfb xdotool playerctl gdbus dbus-monitor sox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
if [ -n "${ASAN_OPTIONS:-}" ]; then echo "skipped under the sanitizers"; exit 77; fi
work=$(mktemp -d)
pid="" xvfb="" monitor=""
trap 'kill $pid $xvfb $monitor 2>/dev/null; rm -rf "$work"' EXIT
display=":$((90 + RANDOM % 800))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display XDG_CONFIG_HOME=$work KELVO_AUDIO_SINK="fakesink sync=true"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

passed=0 failed=0
CHECK_TRIES=50
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }
call() { # METHOD ARGS...: a method of the player interface
  timeout 5 gdbus call --session --dest org.mpris.MediaPlayer2.kelvo \
    --object-path /org/mpris/MediaPlayer2 --method "org.mpris.MediaPlayer2.$1" "${@:2}"
}
tracks() {
  timeout 5 gdbus call --session --dest org.mpris.MediaPlayer2.kelvo \
    --object-path /org/mpris/MediaPlayer2 --method org.freedesktop.DBus.Properties.Get \
    org.mpris.MediaPlayer2.TrackList Tracks | grep -o "/org/kelvo/Track/[0-9]*"
}

mkdir -p "$work/Tessen" "$work/music"
printf '[General]\nRandomMenu=0\nRepeatMenu=0\n' >"$work/Tessen/kelvo.conf"
for name in a b c; do sox -q -n -r 22050 -c 1 "$work/music/$name.wav" synth 20 sine 440; done
# A name that is no UTF-8: byte 0xE9 (Latin-1 é).
sox -q -n -r 22050 -c 1 "$work/music/caf$(printf '\xe9').wav" synth 1 sine 440
sox -q -n -r 22050 -c 1 "$work/music/short.wav" synth 1 sine 440
printf '[zododizuza]\r\n%s\r\n%s\r\n%s\r\n' "$work/music/a.wav" "$work/music/b.wav" \
  "$work/music/c.wav" >"$work/list.ini"

"$kelvo" "$work/list.ini" >"$work/log" 2>&1 &
pid=$!
check "plays the first entry" a.wav pc metadata xesam:title

# --- Seeked carries the place moved to ----------------------------------------
dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
  >"$work/seeked.log" 2>/dev/null &
monitor=$!
sleep 0.5
pc position 6
for _ in $(seq 50); do grep -q 'int64' "$work/seeked.log" && break; sleep 0.1; done
seeked=$(awk '/int64/ {print $2; exit}' "$work/seeked.log")
[ "$seeked" = 6000000 ] && ok || bad "Seeked carried '$seeked', not 6000000"
kill "$monitor" 2>/dev/null
monitor=""

# --- A seek past the end, however far, goes on to the next entry ----------------
call Player.Seek 9223372036854775807 >/dev/null
check "the largest seek goes on to the next entry" b.wav pc metadata xesam:title

# --- Two Next commands at once: the file that plays is the selected row's ---------
call TrackList.GoTo "objectpath '$(tracks | head -n 1)'" >/dev/null
check "back to the first" a.wav pc metadata xesam:title
pc next & first=$!
pc next & second=$!
wait "$first" "$second"
sleep 1
trackid=$(timeout 5 playerctl -p kelvo metadata mpris:trackid | tr -d "'")
url=$(pc metadata xesam:url)
listed=$(timeout 5 gdbus call --session --dest org.mpris.MediaPlayer2.kelvo \
  --object-path /org/mpris/MediaPlayer2 --method org.mpris.MediaPlayer2.TrackList.GetTracksMetadata \
  "[objectpath '$trackid']" | grep -o "file://[^']*")
[ -n "$url" ] && [ "$listed" = "$url" ] && ok || bad "the selected entry is $listed while $url plays"

# --- A track id names its entry while it stays in the list ------------------------
mapfile -t ids < <(tracks)
[ "${#ids[@]}" -eq 3 ] && ok || bad "${#ids[@]} tracks, not 3"
# The first row goes (the window's Delete on the selected row: select it first).
call TrackList.GoTo "objectpath '${ids[0]}'" >/dev/null
check "GoTo the first" a.wav pc metadata xesam:title
window=$(xdotool search --name 'オーディオ再生' | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key --clearmodifiers Delete
check "the first row is gone" 2 sh -c "$(declare -f tracks); tracks | wc -l"
call TrackList.GoTo "objectpath '${ids[2]}'" >/dev/null
check "an id names its entry after the rows moved" c.wav pc metadata xesam:title
call TrackList.GoTo "objectpath '${ids[0]}'" >/dev/null
sleep 0.5
check "the id of an entry gone is ignored" c.wav pc metadata xesam:title

# --- OpenUri: local files only, escapes decoded to the exact bytes ---------------
before=$(tracks | wc -l)
for uri in "file:relative.wav" "file://otherhost$work/music/short.wav" "http://127.0.0.1/a.wav"; do
  if call Player.OpenUri "'$uri'" >/dev/null 2>&1; then bad "OpenUri took $uri"; else ok; fi
done
[ "$(tracks | wc -l)" -eq "$before" ] && ok || bad "a refused URI added an entry"
call Player.OpenUri "'file://$work/music/caf%E9.wav'" >/dev/null && ok || bad "OpenUri of caf%E9"
check "the decoded name was added" $((before + 1)) sh -c "$(declare -f tracks); tracks | wc -l"

# --- Volume is set, read back, told, and holds across files ----------------------
pc volume 0.5
check "the volume reads back" 0.500000 pc volume
pc next
check "the volume holds across files" 0.500000 pc volume

# --- After the list has ended by itself, Play and PlayPause play ------------------
call TrackList.GoTo "objectpath '$(tracks | tail -n 1)'" >/dev/null
check "the last entry plays, named by its exact bytes" "file://$work/music/caf%E9.wav" pc metadata xesam:url
check "the list ended by itself" Stopped pc status
pc play
check "Play after the end plays" Playing pc status
check "the list ended again" Stopped pc status
pc play-pause
check "PlayPause after the end plays" Playing pc status

[ $failed -eq 0 ] || cat "$work/log"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
