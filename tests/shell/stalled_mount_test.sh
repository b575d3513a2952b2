#!/usr/bin/env bash
# The real kelvo, in a real window (Xvfb), meets files on a share whose reads
# stall (a FUSE file system of ours: tests/fixtures/stall_fs.py). Its window
# and MPRIS answer within a second throughout; a media file whose reads do
# not come back fails at its bound and the list goes on; a play-list file
# there does not keep the window from coming up; SIGTERM ends kelvo at once
# with its settings stored.
# Usage (inside dbus-run-session): stalled_mount_test.sh KELVO SOURCE_DIR
set -uo pipefail
kelvo=$1
source_dir=$2
if [ ! -e /dev/fuse ]; then echo "no /dev/fuse here: skipped"; exit 77; fi
for tool in Xvfb playerctl sox /usr/bin/python3 fusermount mountpoint; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
# The sanitizer build under a real X server stops in the X and GL libraries'
# own allocations, which say nothing of kelvo; the normal build runs this.
if [ -n "${ASAN_OPTIONS:-}" ]; then echo "skipped under the sanitizers"; exit 77; fi

work=$(mktemp -d)
mnt=$work/share
backing=$work/backing
mkdir -p "$mnt" "$backing"
fs="" xvfb="" pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -f "$backing/.stall"
  fusermount -u -z "$mnt" 2>/dev/null
  [ -n "$fs" ] && kill "$fs" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# -noreset: the server stays as it is when its last client leaves (a kelvo
# that connects while it resets, on a loaded machine, is refused).
display=":$((90 + RANDOM % 800))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display KELVO_AUDIO_SINK="fakesink sync=true"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

/usr/bin/python3 "$source_dir/tests/fixtures/stall_fs.py" "$mnt" -f \
  -o "backing=$backing,delay=0,direct_io" >"$work/fs.log" 2>&1 &
fs=$!
for _ in $(seq 200); do mountpoint -q "$mnt" && break; sleep 0.05; done
if ! mountpoint -q "$mnt"; then
  echo "the FUSE file system did not mount:"; cat "$work/fs.log"
  exit 1
fi

sox -q -n -r 44100 -c 2 "$work/first.wav" synth 1 sine 440
sox -q -n -r 44100 -c 2 "$backing/stuck.wav" synth 3 sine 550
sox -q -n -r 44100 -c 2 "$work/third.wav" synth 5 sine 660
printf '[zododizuza]\r\n%s\r\n%s\r\n%s\r\n' "$work/first.wav" "$mnt/stuck.wav" "$work/third.wav" \
  >"$work/list.ini"
printf '[zododizuza]\r\n%s\r\n' "$mnt/stuck.wav" >"$work/stuck_only.ini"
printf '[zododizuza]\r\n%s\r\n' "$work/third.wav" >"$backing/stall.ini"
touch "$backing/.stall"  # from now on every read of the share waits

# settings DIR: list order, no repeat.
settings() {
  export XDG_CONFIG_HOME=$1
  mkdir -p "$XDG_CONFIG_HOME/Tessen"
  printf '[General]\nRandomMenu=0\nRepeatMenu=0\n' >"$XDG_CONFIG_HOME/Tessen/kelvo.conf"
}
url() { timeout 5 playerctl -p kelvo metadata xesam:url 2>/dev/null; }
# answers_within_a_second SECONDS WHAT: for SECONDS, `playerctl status`
# every half second must answer (a kelvo that is gone answers nothing)
# within a second.
answers_within_a_second() {
  local until=$(($(now_ms) + $1 * 1000)) slowest=0 start took silent=0
  while [ "$(now_ms)" -lt "$until" ]; do
    start=$(now_ms)
    timeout 5 playerctl -p kelvo status >/dev/null 2>&1 || silent=$((silent + 1))
    took=$(($(now_ms) - start))
    [ "$took" -gt "$slowest" ] && slowest=$took
    sleep 0.5
  done
  if [ "$silent" -gt 0 ]; then
    fail "$2: MPRIS gave no answer $silent times"
  elif [ "$slowest" -le 1000 ]; then
    pass "$2: MPRIS answered within ${slowest} ms at the slowest"
  else
    fail "$2: MPRIS took ${slowest} ms to answer"
  fi
}
# ends_at_once PID WHAT [LOG]: SIGTERM ends kelvo's main thread within 3 s, with
# the settings stored. A thread of it that waits in a read of the share
# cannot end before the read comes back (no process can, until the share
# answers or is unmounted): the stall is lifted for a moment so that the
# process goes, and its exit status is 0.
ends_at_once() {
  local pid=$1 start status=0 state=""
  start=$(now_ms)
  kill -TERM "$pid"
  for _ in $(seq 300); do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.01
  done
  if [ -z "$state" ] || [ "$state" = Z ]; then
    pass "$2: SIGTERM ended kelvo in $(($(now_ms) - start)) ms"
  else
    fail "$2: kelvo still runs 3 s after SIGTERM"
  fi
  grep -q '^WindowPosMenu=' "$XDG_CONFIG_HOME/Tessen/kelvo.conf" &&
    pass "$2: the settings were stored" || fail "$2: the settings were not stored"
  rm -f "$backing/.stall"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$2: exit status $status"
    [ -n "${3:-}" ] && sed 's/^/    | /' "$3" | tail -n 20
  fi
  touch "$backing/.stall"
}

# --- 1. A list that meets a stalled file plays on past it ------------------
settings "$work/config1"
"$kelvo" "$work/list.ini" >"$work/kelvo1.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 200); do [ "$(url)" = "file://$mnt/stuck.wav" ] && break; sleep 0.1; done
if [ "$(url)" = "file://$mnt/stuck.wav" ]; then
  pass "the chain reached the stalled file"
else
  fail "the chain did not reach the stalled file (url $(url))"
fi
reached=$(now_ms)
answers_within_a_second 6 "while the stalled file is opened"
# Its bound (10 s of no progress), the 3-s wait, and room for a busy machine.
for _ in $(seq 300); do [ "$(url)" = "file://$work/third.wav" ] && break; sleep 0.1; done
if [ "$(url)" = "file://$work/third.wav" ] &&
  [ "$(timeout 5 playerctl -p kelvo status)" = Playing ]; then
  pass "the entry after the stalled file plays, $(($(now_ms) - reached)) ms after the stalled one was reached"
else
  fail "the entry after the stalled file did not play (url $(url))"
fi
ends_at_once "$pid" "playing on" "$work/kelvo1.log"

# --- 2. SIGTERM while a stalled file is opened -----------------------------
settings "$work/config2"
"$kelvo" "$work/stuck_only.ini" >"$work/kelvo2.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 200); do [ "$(url)" = "file://$mnt/stuck.wav" ] && break; sleep 0.1; done
sleep 1
ends_at_once "$pid" "opening a stalled file" "$work/kelvo2.log"

# --- 3. A play-list file on the stalled share named on the command line ----
settings "$work/config3"
start=$(now_ms)
"$kelvo" "$mnt/stall.ini" >"$work/kelvo3.log" 2>&1 &
pid=$!
pids+=("$pid")
shown=""
for _ in $(seq 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q 'オーディオ再生'; then shown=yes; break; fi
  sleep 0.05
done
[ -n "$shown" ] && pass "the window came up $(($(now_ms) - start)) ms after the start" ||
  fail "no window within 5 s while the list file was read"
answers_within_a_second 3 "while the list file is read"
# Once its bound has run out, the file is told as one that cannot be read:
# a box, a second window of the title.
boxed=""
for _ in $(seq 200); do
  [ "$(xwininfo -root -tree 2>/dev/null | grep -c '"オーディオ再生"')" -ge 2 ] && { boxed=yes; break; }
  sleep 0.1
done
[ -n "$boxed" ] && pass "the unreadable list file was told in a box, $(($(now_ms) - start)) ms after the start" ||
  fail "no box for the unreadable list file"
ends_at_once "$pid" "reading a stalled list file" "$work/kelvo3.log"

# --- 4. MPRIS Quit while the start-up waits on the stalled list file ---------
# The window closes for good: it does not come back when the wait ends.
settings "$work/config4"
"$kelvo" "$mnt/stall.ini" >"$work/kelvo4.log" 2>&1 &
pid=$!
pids+=("$pid")
answered=""
for _ in $(seq 100); do
  timeout 5 playerctl -p kelvo status >/dev/null 2>&1 && { answered=yes; break; }
  sleep 0.1
done
[ -n "$answered" ] || fail "kelvo never answered on MPRIS before Quit"
timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kelvo \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null
state=""
for _ in $(seq 300); do
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [ -z "$state" ] || [ "$state" = Z ] && break
  sleep 0.01
done
[ -z "$state" ] || [ "$state" = Z ] && pass "Quit during the start-up's wait ended kelvo" ||
  fail "kelvo still runs 3 s after Quit during the start-up's wait"
rm -f "$backing/.stall"
wait "$pid" 2>/dev/null
touch "$backing/.stall"

echo "stalled mount: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
