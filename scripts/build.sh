#!/usr/bin/env bash
# Builds the web interface and the program into build/ (set-up included). Quiet when all is built.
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
(cd web && npx vite build --config vite.control.config.js --logLevel error)

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_WERROR=ON >/dev/null
fi
if ! out=$(ninja -C build 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  exit 1
fi
