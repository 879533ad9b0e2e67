#!/usr/bin/env bash
# Builds the Debian package build/lumivane_<version>_amd64.deb (set-up included) and prints its path.
# The program is built for it in build/package with the distribution's own compiler and linker
# flags (dpkg-buildflags, every hardening feature on), without the tests. Its dependencies are
# worked out from the libraries the program and its extension link.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
dir=build/package
if [ ! -f "$dir/build.ninja" ]; then
  bash scripts/setup.sh
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  # Debian builds give only these flags (build type None) and never turn warnings into errors; cpack
  # packs what was built instead of building every target first.
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DLV_WERROR=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
LV_BUILD_DIR=$dir bash scripts/build.sh lumivane lumivane-webext lumivane-codecs lumivane-docs
if ! out=$(cd "$dir" && cpack -G DEB 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
cp "$deb" build/
echo "$top/build/$(basename "$deb")"
