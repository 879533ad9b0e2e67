#!/usr/bin/env bash
# Builds the web interface and the program into build/ (set-up included). Quiet when all is built.
# Given target names (ninja's), builds only those: the program alone, without its tests, takes a
# fraction of the time. The program is built with the distribution's own compiler and linker flags
# (dpkg-buildflags, every hardening feature on), so that the one build serves the tests and the
# Debian package alike.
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

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cflags="$(flags CFLAGS) $(flags CPPFLAGS)"
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)
# A build folder configured before the flags were set (or elsewhere) is configured again: the
# package must never carry a program built without them.
if [ ! -f build/build.ninja ] ||
    ! grep -qxF "CMAKE_CXX_FLAGS:STRING=$cxxflags" build/CMakeCache.txt; then
  # The package takes what was built, instead of building every target, tests included, first.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_WERROR=ON \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
if ! out=$(ninja -C build "$@" 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  exit 1
fi
