#!/usr/bin/env bash
# Builds the Debian package build/lumivane_<version>_amd64.deb from the build (set-up included).
# Its dependencies are worked out from the libraries the program and its extension link.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh
if ! out=$(cd build && cpack -G DEB 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out"
