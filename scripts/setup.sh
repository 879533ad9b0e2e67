#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build, run and test Lumivane.
# Idempotent: when every package is present it installs nothing and prints nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Debian packages: the one list of the project.
packages=(
  # build
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy
  libclang-rt-14-dev libfuzzer-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # platform layer
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev brotli libssl-dev
  # picture codecs
  libjpeg62-turbo-dev libspng-dev libwebp-dev libtiff-dev libopenexr-dev libqoi-dev libstb-dev
  # web build
  nodejs
  # running and end-to-end tests
  xvfb xauth xdotool xclip x11-utils wmctrl dbus dbus-x11 at-spi2-core
  libglib2.0-bin gsettings-desktop-schemas
  imagemagick libvips-tools curl python3 procps psmisc hyperfine
  fonts-noto-cjk
  # wallpaper on other desktops: X11 root pixmap and monitors, Cinnamon and MATE schemas, Xfce
  libx11-dev libxrandr-dev libxcb1-dev cinnamon-desktop-data mate-desktop-common xfconf xfdesktop4
  # tray tests: a window manager, an XEmbed tray, a panel with a status tray
  openbox trayer xfce4-panel
  # window-manager tests: KDE's window manager on X11, and a sender of the close request
  kwin-x11 wmctrl
  # wallpaper on KDE Plasma, LXQt, LXDE and sway (the program itself also runs under sway)
  plasma-desktop pcmanfm-qt pcmanfm sway swaybg grim
  # packaging and its checks
  dpkg-dev desktop-file-utils appstream lintian
  # wallpaper benchmark's peer on a plain X server
  xwallpaper
)

# One query for the whole list: a query each takes seconds on a busy machine.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another installer may hold the package lock for a while (a desktop's updater, a parallel set-up).
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the web interface, exactly as the committed lockfile says.
for dir in web; do
  [ -f "$top/$dir/package-lock.json" ] || continue
  stamp="$top/$dir/node_modules/.lumivane-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$top/$dir/package-lock.json" "$stamp"; then
    (cd "$top/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$top/$dir/package-lock.json" "$stamp"
  fi
done
