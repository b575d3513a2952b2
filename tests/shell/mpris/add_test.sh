#!/usr/bin/env bash
# `kelvo --add FILE...` from a file manager, two processes on a private
# session bus:
#   dbus-run-session -- add_test.sh KELVO
# A running kelvo receives the files and adds them; with none running, a new
# kelvo starts with them and plays the first. Every wait is bounded.
set -u
kelvo=$1
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work QT_QPA_PLATFORM=offscreen KELVO_AUDIO_SINK="fakesink sync=true"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$work/Tessen" "$work/music"
# List order, so that what plays is known.
printf '[General]\nRandomMenu=0\nRepeatMenu=0\n' >"$work/Tessen/kelvo.conf"
for name in one two three four; do
  sox -q -n -r 22050 -c 1 "$work/music/$name.wav" synth 30 sine 440 || exit 1
done
sox -q -n -r 22050 -c 1 "$work/music/short.wav" synth 1 sine 440 || exit 1

passed=0 failed=0
CHECK_TRIES=100
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
tracks() {
  timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.TrackList string:Tracks | grep -c 'object path'
}
# The players of this test (others may run beside it): those with its
# settings folder.
running() {
  local pid count=0
  for pid in $(pgrep -f "^$kelvo"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$work" &&
      count=$((count + 1))
  done
  echo "$count"
}

# A player that runs with an empty list.
"$kelvo" >"$work/first.log" 2>&1 &
pids+=($!)
check "the first kelvo on the bus" Stopped pc status

# Files handed over, with a relative name: added, and the first plays.
(cd "$work/music" && timeout 20 "$kelvo" --add one.wav "$work/music/two.wav")
status=$?
if [ $status -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: --add exited $status"; fi
check "two tracks" 2 tracks
check "the first added plays" one.wav pc metadata xesam:title
check "one player" 1 running

# More files while one plays: added, what plays goes on.
timeout 20 "$kelvo" --add "$work/music/three.wav"
check "three tracks" 3 tracks
check "still the first" one.wav pc metadata xesam:title
check "still one player" 1 running

# With no kelvo running, --add starts one that plays the files.
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
check "the first kelvo quit" 0 running
"$kelvo" --add "$work/music/four.wav" >"$work/second.log" 2>&1 &
pids+=($!)
check "a new kelvo plays the file" four.wav pc metadata xesam:title
check "its list holds the file" 1 tracks
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
check "the second kelvo quit" 0 running

# A second plain kelvo waits in line for the name: when the first goes, it
# owns it, and --add reaches it rather than starting a third.
"$kelvo" >"$work/third.log" 2>&1 &
pids+=($!)
check "a player on the bus" Stopped pc status
"$kelvo" >"$work/fourth.log" 2>&1 &
fourth=$!
pids+=("$fourth")
check "two players" 2 running
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
check "the first of them quit" 1 running
check "the second owns the name" kelvo sh -c "timeout 5 playerctl -l 2>/dev/null | grep -x kelvo"
timeout 20 "$kelvo" --add "$work/music/one.wav"
check "--add reached the second" one.wav pc metadata xesam:title
check "still one player" 1 running

# A kelvo that does not answer for a while (stopped here for 12 s, longer
# than any call's time-out) still gets the files, and no second player
# starts; the one that waits says so on standard error.
kill -STOP "$fourth"
timeout 60 "$kelvo" --add "$work/music/two.wav" >"$work/waiting.log" 2>&1 &
adder=$!
sleep 12
if kill -0 "$adder" 2>/dev/null; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: --add gave up waiting"; fi
# The one that waits is a kelvo too: beside it, one player.
if [ "$(running)" -le 2 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: a second player started"; fi
grep -q 'waiting' "$work/waiting.log" && passed=$((passed + 1)) ||
  { failed=$((failed + 1)); echo "FAIL: nothing said while waiting"; }
kill -CONT "$fourth"
wait "$adder"
status=$?
if [ $status -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: --add exited $status"; fi
check "the files reached the one that woke up" 2 tracks
check "and still one player" 1 running

# After the list has ended by itself nothing plays, as the window and MPRIS
# show: --add plays the file it brings.
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
check "none runs" 0 running
"$kelvo" --add "$work/music/short.wav" >"$work/fifth.log" 2>&1 &
pids+=($!)
check "the short file plays" short.wav pc metadata xesam:title
check "the list ended" Stopped pc status
timeout 20 "$kelvo" --add "$work/music/three.wav"
check "--add after the end plays" three.wav pc metadata xesam:title
check "playing" Playing pc status
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null

[ $failed -eq 0 ] || cat "$work/first.log" "$work/second.log"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
