#!/usr/bin/env bash
# Builds the web interface and the program into build/ (set-up included). Quiet when all is built.
# Given target names (ninja's), builds only those: the program alone, without its tests, takes a
# fraction of the time. LV_BUILD_DIR names another build folder, configured beforehand.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

# The web build is embedded into the program; rebuild it when its sources changed.
stamp="$top/web/dist/.lumivane-sources"
sources=$(cd web && find src public index.html vite.config.js package-lock.json ../shell/js/src -type f -newer "$stamp" 2>/dev/null | head -1 || true)
if [ ! -f "$stamp" ] || [ -n "$sources" ]; then
  (cd web && npx vite build --logLevel error)
  touch "$stamp"
fi

mkdir -p build
# The control pages of the end-to-end tests, embedded into their own build of the program.
if [ $# -eq 0 ] || [[ " $* " == *" lumivane-control "* ]]; then
  (cd web && npx vite build --config vite.control.config.js --logLevel error)
fi

dir=${LV_BUILD_DIR:-build}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_WERROR=ON >/dev/null
fi
if ! out=$(ninja -C "$dir" "$@" 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  exit 1
fi
