#!/usr/bin/env bash
# A file that a target, a part or an embedded script names must be there: without it the
# configuration fails and names the file, instead of quietly leaving a program out of the build.
# Configures a linked copy of the tree as it is, then without each file of the table in turn.
# Usage: configure_test.sh <source folder>
set -uo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file and folder the configuration reads, as links; the build folder stays out.
tree="$work/tree"
mkdir -p "$tree"
for entry in CMakeLists.txt addon assets bench host packaging platform shell tools; do
  cp -as "$src/$entry" "$tree/"
done
configure() { cmake -S "$tree" -B "$work/build" -G Ninja -DLV_EMBED_WEB=OFF 2>&1; }

if ! out=$(configure); then
  echo "FAIL: the whole tree does not configure"; printf '%s\n' "$out" | tail -20
  exit 1
fi

# A library's source, a folder's part, an embedded page script, a folder's own list: each taken
# away in turn and put back, the same build folder configured again each time.
failed=0
for missing in host/commands/wallpaper_commands.cc shell/tray.cmake shell/js/scripts/alert.js \
    bench/wallpaper/CMakeLists.txt; do
  mv "$tree/$missing" "$tree/$missing.away"
  if out=$(configure); then
    echo "FAIL: configured without $missing"; failed=1
  elif ! grep -q "$(basename "$missing")" <<<"$out"; then
    echo "FAIL: without $missing the configuration failed without naming it:"
    printf '%s\n' "$out" | tail -20; failed=1
  else
    echo "ok: without $missing the configuration fails"
  fi
  mv "$tree/$missing.away" "$tree/$missing"
done
# And with everything back it configures again, so the failures above were the missing files'.
if ! out=$(configure); then
  echo "FAIL: the tree does not configure again"; printf '%s\n' "$out" | tail -20; failed=1
fi
exit "$failed"
