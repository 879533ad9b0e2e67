#!/usr/bin/env bash
# Builds everything and runs every test suite: C++ unit tests (also under AddressSanitizer and
# UndefinedBehaviorSanitizer), fuzz targets for a bounded time, page tests, linters and the
# end-to-end tests of the real program under Xvfb. Ends with one line "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
out=build/test-results
mkdir -p build
rm -rf "$out"; mkdir -p "$out"

bash scripts/build.sh || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
count() {  # count <suite> <passed> <failed>
  printf '%-28s %5s passed, %s failed\n' "$1:" "$2" "$3"
  passed=$((passed + $2))
  failed=$((failed + $3))
}
# ctest's summary: "100% tests passed, 0 tests failed out of 42"
ctest_counts() {  # ctest_counts <suite> <log>
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -1)
  if [ -z "$line" ]; then count "$1" 0 1; return; fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  count "$1" $((total - bad)) "$bad"
}

# Tests of the real engine need a display and a session bus of their own.
headless() { NO_AT_BRIDGE=1 GDK_BACKEND=x11 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- "$@"; }

echo "== C++ unit tests"
headless ctest --test-dir build -L unit -j"$(nproc)" --output-on-failure >"$out/ctest.log" 2>&1
ctest_counts "unit" "$out/ctest.log"
grep -E '(Failed|\*\*\*Exception|Timeout)' "$out/ctest.log" | head -20

echo "== C++ unit tests under the sanitizers"
# One clang build serves the unit tests under the sanitizers and the libFuzzer targets (which need
# clang). A folder configured with another compiler is configured afresh.
san=build/asan
if [ ! -f "$san/build.ninja" ] || ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$san/CMakeCache.txt"; then
  rm -rf "$san"
  CC=clang CXX=clang++ cmake -S . -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON -DLV_FUZZ=ON \
    -DLV_EMBED_WEB=OFF >/dev/null
fi
if ninja -C "$san" >"$out/asan-build.log" 2>&1; then
  san_built=1
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    headless ctest --test-dir "$san" -L unit -j"$(nproc)" --output-on-failure >"$out/asan.log" 2>&1
  ctest_counts "unit (sanitizers)" "$out/asan.log"
  grep -E '(Failed|\*\*\*Exception|Timeout)' "$out/asan.log" | head -20
else
  san_built=0
  tail -30 "$out/asan-build.log"; count "unit (sanitizers)" 0 1
fi

echo "== fuzz targets"
if [ "$san_built" -eq 1 ]; then
  fuzz_ok=0; fuzz_bad=0
  for target in $(find "$san" -maxdepth 4 -type f -executable -name '*_fuzz' | sort); do
    name=$(basename "$target")
    corpus="$out/corpus-$name"; mkdir -p "$corpus"
    # A seed folder may be a link to test data kept elsewhere (-xtype follows it).
    seeds=$(find "$top" -path "$top/build" -prune -o -xtype d -name "${name}_corpus" -print | head -1)
    if "$target" -max_total_time="${LV_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 "$corpus" ${seeds:+"$seeds"} \
        >"$out/$name.log" 2>&1; then
      fuzz_ok=$((fuzz_ok + 1))
    else
      fuzz_bad=$((fuzz_bad + 1)); tail -30 "$out/$name.log"
    fi
  done
  # A build that lost its fuzz targets has nothing to run, which is no pass.
  [ $((fuzz_ok + fuzz_bad)) -gt 0 ] || { echo "no fuzz targets in $san"; fuzz_bad=1; }
  count "fuzz" "$fuzz_ok" "$fuzz_bad"
else
  count "fuzz" 0 1
fi

echo "== page tests"
(cd web && npx vitest run --reporter=json --outputFile="$top/$out/vitest.json" >"$top/$out/vitest.log" 2>&1)
if [ -f "$out/vitest.json" ]; then
  read -r vp vf < <(node -e '
    const r = require(process.argv[1]);
    console.log(r.numPassedTests, r.numFailedTests + (r.numFailedTestSuites || 0));' "$top/$out/vitest.json")
  count "page" "$vp" "$vf"
  [ "$vf" -eq 0 ] || grep -E '(FAIL|✗|×|AssertionError|Error:)' "$out/vitest.log" | head -30
else
  tail -30 "$out/vitest.log"; count "page" 0 1
fi

echo "== linters"
lint_ok=0; lint_bad=0
if (cd web && npm run --silent lint >"$top/$out/eslint.log" 2>&1); then
  lint_ok=$((lint_ok + 1))
else
  lint_bad=$((lint_bad + 1)); tail -30 "$out/eslint.log"
fi
unformatted=$(git ls-files '*.cc' '*.h' | xargs clang-format --dry-run 2>&1 | grep -c 'warning:' || true)
if [ "$unformatted" -eq 0 ]; then
  lint_ok=$((lint_ok + 1))
else
  lint_bad=$((lint_bad + 1)); git ls-files '*.cc' '*.h' | xargs clang-format --dry-run 2>&1 | grep 'warning:' | head -10
fi
count "lint" "$lint_ok" "$lint_bad"

echo "== package"
# The Debian package (with lintian), and its desktop entry and AppStream data as the package carries
# them; the end-to-end tests start the program from this package too.
pkg_ok=0; pkg_bad=0
pkg_check() {  # pkg_check <command...>
  if "$@" >>"$out/package.log" 2>&1; then
    pkg_ok=$((pkg_ok + 1))
  else
    pkg_bad=$((pkg_bad + 1)); tail -20 "$out/package.log"
  fi
}
pkg_root="$out/package-root"
if deb=$(bash scripts/package.sh 2>>"$out/package.log") && [ -f "$deb" ]; then
  pkg_ok=$((pkg_ok + 1))
  # Debian's own checks of a package: any error or warning fails the step.
  pkg_check lintian --fail-on error,warning "$deb"
  if pkg_check dpkg -x "$deb" "$pkg_root"; then
    pkg_check desktop-file-validate "$pkg_root"/usr/share/applications/*.desktop
    pkg_check appstreamcli validate --no-net "$pkg_root"/usr/share/metainfo/*.metainfo.xml
    # libcurl is opened at the first download and the TIFF and OpenEXR decoders' module at the
    # first such picture: none of them, nor the TLS and LDAP libraries behind libcurl, are loaded
    # when the program starts; the module is where the program looks for it.
    pkg_check bash -c '! ldd "$1" | grep -E "(^|[[:space:]/])lib(curl|ssl|crypto|ldap|tiff|OpenEXR)[.-]"' \
      ldd "$pkg_root/usr/bin/lumivane"
    pkg_check bash -c 'ldd "$1" | grep -q "libOpenEXR" && ! ldd "$1" | grep -q "not found"' \
      ldd "$pkg_root/usr/lib/lumivane/codecs/liblumivane-codecs.so"
  fi
else
  pkg_bad=$((pkg_bad + 1)); tail -20 "$out/package.log"
fi
count "package" "$pkg_ok" "$pkg_bad"

echo "== end-to-end tests"
# Each file has its own display, bus and home, so files run side by side: as many as there are
# cores (at least two, at most four), since most of a file's time is spent waiting for the program.
e2e_jobs=$(nproc); [ "$e2e_jobs" -ge 2 ] || e2e_jobs=2; [ "$e2e_jobs" -le 4 ] || e2e_jobs=4
node --test --test-concurrency="$e2e_jobs" --test-reporter=tap tests/e2e/ >"$out/e2e.log" 2>&1
ep=$(grep -E '^# pass [0-9]+' "$out/e2e.log" | tail -1 | awk '{print $3}')
ef=$(grep -E '^# fail [0-9]+' "$out/e2e.log" | tail -1 | awk '{print $3}')
if [ -z "$ep" ]; then
  tail -40 "$out/e2e.log"; count "end-to-end" 0 1
else
  count "end-to-end" "$ep" "$ef"
  [ "$ef" -eq 0 ] || grep -B2 -A25 '^not ok' "$out/e2e.log" | head -120
fi

echo "logs: $out"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
