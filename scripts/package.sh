#!/usr/bin/env bash
# Builds the Debian package build/lumivane_<version>_amd64.deb (set-up included) and prints its path.
# It carries the program of build/, which scripts/build.sh builds with the distribution's own
# compiler and linker flags (dpkg-buildflags, every hardening feature on); only what the package
# holds is built for it, not the tests. Its dependencies are worked out from the libraries the
# program and its extension link.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh lumivane lumivane-webext lumivane-codecs lumivane-docs
# CPack stages and packs in a folder of its own; the finished package is copied beside the program.
if ! out=$(cd build && cpack -G DEB -B "$top/build/cpack" 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
cp "$deb" build/
echo "$top/build/$(basename "$deb")"
