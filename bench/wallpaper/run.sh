#!/usr/bin/env bash
# Wallpaper benchmark: the time to set a picture as the wallpaper, whole processes, on each desktop
# that runs here (under Xvfb at 1920x1080 with a private session bus), side by side with the
# desktop's own command-line setter: xwallpaper --zoom on a plain X server, xfconf-query on Xfce,
# gsettings on the GSettings desktops (keyfile store). Ours also decodes, reads back and, on X,
# records; the peers only write. Medians of hyperfine runs; writes RESULTS.md here. Target: under
# a second on every desktop.
#
#   bash bench/wallpaper/run.sh            (build folder: $LV_BUILD, default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${LV_BUILD:-$top/build}
export RUNS=${RUNS:-10}

if [ "${1:-}" != "--inside" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_EMBED_WEB=OFF >/dev/null
  fi
  ninja -C "$build" lv_wallpaper_bench >/dev/null
  export LV_BENCH=$(find "$build" -name lv_wallpaper_bench -type f -executable | head -1)
  # The thumbnail benchmark's photographs, kept between runs (git ignores bench/out).
  source "$top/bench/photos.sh"
  export LV_INPUTS=$top/bench/out/thumbnail
  make_photos "$LV_INPUTS"
  NO_AT_BRIDGE=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- bash "$0" --inside
  exit
fi

work=$(mktemp -d)
desktop=""
trap 'rm -rf "$work"; [ -z "$desktop" ] || kill "$desktop" 2>/dev/null || true' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config GSETTINGS_BACKEND=keyfile
unset XDG_SESSION_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY SWAYSOCK
mkdir -p "$XDG_CONFIG_HOME" "$work/app"
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.UpdateActivationEnvironment \
  "{'HOME': '$HOME', 'XDG_CONFIG_HOME': '$XDG_CONFIG_HOME'}" >/dev/null

median() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"] * 1000))' "$@"; }

rows=()
measure() {  # measure <desktop name> <XDG_CURRENT_DESKTOP> <peer name> <peer command with {}>
  local name=$1 current=$2 peer=$3 template=$4
  for size in 3840x2160 6000x4000; do
    local in=$LV_INPUTS/photo_$size.jpg
    XDG_CURRENT_DESKTOP=$current hyperfine -N --style none --warmup 2 --runs "$RUNS" \
      --export-json "$work/r.json" \
      -n lumivane "$LV_BENCH $in $work/app" \
      -n "$peer" "${template//\{\}/$in}" >/dev/null
    local ours theirs
    ours=$(median "$work/r.json" 0)
    theirs=$(median "$work/r.json" 1)
    rows+=("| $name | $size | $ours ms | $peer | $theirs ms | $(python3 -c "print('%.2f' % ($ours / $theirs))") |")
  done
}

measure "plain X11" "" "xwallpaper --zoom" "xwallpaper --zoom {}"
measure "GNOME" "GNOME" "gsettings set" "gsettings set org.gnome.desktop.background picture-uri file://{}"
measure "Cinnamon" "X-Cinnamon" "gsettings set" "gsettings set org.cinnamon.desktop.background picture-uri file://{}"
measure "MATE" "MATE" "gsettings set" "gsettings set org.mate.background picture-filename {}"
xfdesktop --disable-wm-check >/dev/null 2>&1 &
desktop=$!
for _ in $(seq 100); do
  xfconf-query -c xfce4-desktop -l 2>/dev/null | grep -q last-image && break
  sleep 0.1
done
measure "Xfce (xfdesktop)" "XFCE" "xfconf-query -s" \
  "xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorscreen/workspace0/last-image -s {}"

{
  echo "# Wallpaper benchmark results"
  echo
  echo "\`bash bench/wallpaper/run.sh\`, $(date -u +%Y-%m-%d), $(nproc) cores, Xvfb 1920x1080, medians of $RUNS runs"
  echo "of the whole process. Ours decodes the picture where it paints it (plain X11), writes, and reads"
  echo "back; the peers only write. Target: under 1 s on every desktop."
  echo
  echo "| desktop | picture | Lumivane | peer | peer's time | ratio |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >"$here/RESULTS.md"
cat "$here/RESULTS.md"
