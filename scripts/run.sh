#!/usr/bin/env bash
# Builds and starts Lumivane (the program alone, not its tests). Without a display it starts the
# program under Xvfb, waits until the main window shows its painted page, saves a screenshot of it
# and says where, or says that it gave up waiting (after LV_RUN_WAIT_SECONDS, 60 by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh lumivane lumivane-webext lumivane-codecs

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/lumivane "$@"
fi

shot="$top/build/screenshot.png"
limit=${LV_RUN_WAIT_SECONDS:-60}
rm -f "$shot"
display=99
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" NO_AT_BRIDGE=1

# An unpainted window is one colour (or a handful, while the first frame comes in); the page, with
# its title bar, tabs, text and player bar, has hundreds.
status=0
dbus-run-session -- bash -c '
  shot=$1 limit=$2; shift 2
  build/lumivane "$@" &
  app=$!
  end=$((SECONDS + limit))
  painted=1
  while [ $SECONDS -lt $end ] && kill -0 $app 2>/dev/null; do
    id=$(xdotool search --onlyvisible --name "^Lumivane$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ] && import -window "$id" "$shot" 2>/dev/null &&
        [ "$(convert "$shot" -format %k info: 2>/dev/null || echo 0)" -gt 64 ]; then
      painted=0
      break
    fi
    sleep 0.5
  done
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
  exit $painted
' run "$shot" "$limit" "$@" || status=$?
if [ "$status" -eq 0 ]; then
  echo "No display: ran Lumivane under Xvfb; screenshot of its painted main window: $shot"
else
  echo "No display: ran Lumivane under Xvfb, but gave up after ${limit} s: its main window showed" \
    "no painted page." >&2
  [ -f "$shot" ] && echo "The last screenshot taken: $shot" >&2
  exit 1
fi
