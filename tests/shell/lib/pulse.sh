# A private PulseAudio server with one null sink, for tests and benchmarks
# that must hear what a user hears. Sourced; needs `started` (an array of the
# PIDs the caller stops at its end) and a `show_log FILE` function.
#
# start_server DIR: a PulseAudio server of the current user (root too) with
# one null sink, kelvotest (no rewinds, as a real device's sink has none to
# speak of), and a native socket DIR/native that takes any client. Its home,
# state and runtime folders are all inside DIR, and it sees no D-Bus session
# bus, so a desktop's own sound server is left alone. Sets `server` to its
# PID and exports what clients need to find it. Returns once `pactl info`
# answers, at most 20 s after the start.
start_server() {
  local dir=$1
  mkdir -p "$dir/home" && chmod 700 "$dir"
  # Clients never start a server of their own: only the private one is there.
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG=$dir/client.conf
  export XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir PULSE_SERVER=unix:$dir/native
  if [ ${#dir} -gt 90 ]; then
    echo "the folder $dir is too long for a socket path"
    return 1
  fi
  # As root PulseAudio only warns ("not intended to be run as root") with
  # --system=false; --use-pid-file=false and the private runtime folder keep
  # it from meeting another server of the same user.
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" PULSE_STATE_PATH="$dir/state" \
    pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
    --use-pid-file=false --disallow-exit --realtime=false --high-priority=false \
    --log-target=stderr \
    -L "module-null-sink sink_name=kelvotest norewinds=1" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    >"$dir/server.log" 2>&1 &
  server=$!
  started+=("$server")
  local deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$server" 2>/dev/null; then
      echo "pulseaudio ended at its start:"
      show_log "$dir/server.log"
      return 1
    fi
    timeout 5 pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "pactl info had no answer within 20 s:"
  show_log "$dir/server.log"
  return 1
}

# start_recorder FILE: records the null sink's monitor (s16le, 44.1 kHz,
# stereo, raw) into FILE; sets `recorder` to its PID. Returns once the
# recording holds 0.2 s (the monitor's data starts to flow a moment after
# the recorder connects), at most 20 s after the start.
start_recorder() {
  local file=$1
  # Small fragments, so that stopping the recorder loses little of its end.
  parec -d kelvotest.monitor --format=s16le --rate=44100 --channels=2 \
    --latency-msec=50 --raw >"$file" 2>"$file.log" &
  recorder=$!
  started+=("$recorder")
  local deadline=$((SECONDS + 20))
  until [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -ge 35280 ]; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$recorder" 2>/dev/null; then
      echo "the recorder got no sound data within 20 s"
      show_log "$file.log"
      return 1
    fi
    sleep 0.05
  done
}

# stop_recorder: ends the recording with what it has.
stop_recorder() {
  kill -INT "$recorder" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$recorder" 2>/dev/null || break; sleep 0.1; done
  stop_pid "$recorder"
}
