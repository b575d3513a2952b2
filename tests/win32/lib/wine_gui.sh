# A window system for Windows programs under Wine, for the tests that show
# real windows. Sourced; needs `started` (an array of the PIDs the caller
# stops at its end), `wine_run` (cmake/wine-run.sh) and `prefix` (a Wine
# prefix of the tests' own: its wineserver is ended at the end).

# start_display: a private X server (Xvfb); sets DISPLAY. Returns once its
# socket is there, at most 10 s after the start. It never resets (by default
# an X server resets when its last client leaves, and a program that connects
# meanwhile on a loaded machine is refused).
start_display() {
  local number=$((100 + RANDOM % 800))
  while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  started+=("$!")
  for _ in $(seq 100); do
    if [ -e "/tmp/.X11-unix/X$number" ]; then
      export DISPLAY=":$number"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start"
  return 1
}

# use_virtual_desktop: the prefix's windows live in one Wine desktop of
# 1024 x 768 (no window manager to wait for when a window comes and goes).
use_virtual_desktop() {
  "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
    >/dev/null 2>&1
  "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
    /d 1024x768 /f >/dev/null 2>&1
}

# stop_wine: ends the prefix's wineserver and every program of it, so that
# the next test starts afresh (a wineserver outlives its programs a while,
# bound to the X server it met).
stop_wine() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1
  return 0
}

# winpath PATH: the Windows name of a local path (Wine's Z: drive is /).
winpath() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}
