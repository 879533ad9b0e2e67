#!/usr/bin/env bash
# Builds and starts Lumivane. Without a display it starts the program under Xvfb, waits for the main
# page, saves a screenshot and says where.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/lumivane "$@"
fi

shot="$top/build/screenshot.png"
display=99
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" NO_AT_BRIDGE=1

dbus-run-session -- bash -c '
  build/lumivane "$@" &
  app=$!
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Lumivane$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 3  # let the page render
  import -window root "'"$shot"'"
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
' run "$@"
echo "No display: ran Lumivane under Xvfb; screenshot of the main window: $shot"
