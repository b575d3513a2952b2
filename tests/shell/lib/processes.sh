# Helpers for the scripts that start programs of their own. Sourced.

# show_log FILE: its last lines, indented.
show_log() { [ -s "$1" ] && tail -n 20 "$1" | sed 's/^/    | /'; return 0; }

# stop_pid PID: TERM, up to 5 s to end, then KILL; waits for it.
stop_pid() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
