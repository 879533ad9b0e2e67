#!/usr/bin/env bash
# Download benchmark: our network loop against the curl command line on the same local server.
#   1. one 50 MB body from 127.0.0.1 into memory      vs  curl -o /dev/null
#   2. 100 concurrent 1 MiB downloads, one loop       vs  curl -Z (100 in parallel)
# Medians of hyperfine runs (whole processes) and of peak resident memory; writes RESULTS.md here.
#
#   bash bench/download/run.sh            (build folder: $LV_BUILD, default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${LV_BUILD:-$top/build}
runs=${RUNS:-15}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_EMBED_WEB=OFF >/dev/null
fi
ninja -C "$build" lv_download_bench >/dev/null
bench=$(find "$build" -name lv_download_bench -type f -executable | head -1)
out=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT

start_server() {  # start_server <bytes> -> sets $port
  "$bench" serve "$1" >"$out/port.$1" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$out/port.$1" ] && break; sleep 0.05; done
  port=$(head -1 "$out/port.$1")
}
start_server 50000000
big="http://127.0.0.1:$port/big"
start_server 1048576
small="http://127.0.0.1:$port/small"

curl_many="curl -s -Z --parallel-max 100"
for i in $(seq 0 99); do curl_many+=" -o /dev/null $small?$i"; done

# "lumivane-env": a proxy variable is set (NO_PROXY=* keeps the transfer direct), so the desktop's
# proxy resolver is never started; that start-up is paid once per process.
env_direct="env HTTP_PROXY=http://127.0.0.1:9 NO_PROXY=*"
hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$out/big.json" \
  -n lumivane "$bench get $big 1" -n lumivane-env "$env_direct $bench get $big 1" \
  -n curl "curl -s -o /dev/null $big" >/dev/null
hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$out/many.json" \
  -n lumivane "$bench get $small 100" -n lumivane-env "$env_direct $bench get $small 100" \
  -n curl "$curl_many" >/dev/null

peak_rss() {  # peak_rss <name> <command...>: median of 5 runs, in KiB
  for _ in 1 2 3 4 5; do /usr/bin/time -f %M "${@:2}" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 3p >"$out/rss.$1"
}
peak_rss big-ours "$bench" get "$big" 1
peak_rss big-curl curl -s -o /dev/null "$big"
peak_rss many-ours "$bench" get "$small" 100
# shellcheck disable=SC2086
peak_rss many-curl $curl_many

python3 - "$out" "$here/RESULTS.md" <<'PY'
import json, sys, statistics, subprocess, platform
out, results = sys.argv[1], sys.argv[2]
def medians(name):
    data = json.load(open(f"{out}/{name}.json"))["results"]
    return {r["command"]: statistics.median(r["times"]) * 1000 for r in data}
def rss(name):
    return int(open(f"{out}/rss.{name}").read()) / 1024
big, many = medians("big"), medians("many")
curl = subprocess.run(["curl", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
rows = [
    ("50 MB body, one download", big["lumivane"], big["lumivane-env"], big["curl"], rss("big-ours"),
     rss("big-curl"), 1.5, None),
    ("100 x 1 MiB at once", many["lumivane"], many["lumivane-env"], many["curl"], rss("many-ours"),
     rss("many-curl"), 1.0, 150.0),
]
lines = [
    "# Download benchmark: results",
    "",
    f"Machine: {platform.machine()}, {subprocess.run(['nproc'], capture_output=True, text=True).stdout.strip()} cores; "
    f"{curl.split(' (')[0]}. Whole processes against one local server (`lv_download_bench serve`), "
    "medians of hyperfine runs and of 5 peak-RSS readings.",
    "",
    "Lumivane-env: the same with a proxy variable set (and NO_PROXY=*), so the desktop's proxy resolver",
    "(GIO, which loads its proxy module on first use) is not started in that process.",
    "",
    "| case | Lumivane | Lumivane-env | curl | ratio | ratio env | target | peak RSS Lumivane | peak RSS curl | RSS target |",
    "|---|---|---|---|---|---|---|---|---|---|",
]
def verdict(ratio, target):
    return "met" if ratio <= target else "missed"
for name, ours, ours_env, theirs, rss_ours, rss_theirs, target, rss_target in rows:
    ratio, ratio_env = ours / theirs, ours_env / theirs
    rss_text = "" if rss_target is None else f"< {rss_target:.0f} MiB ({'met' if rss_ours < rss_target else 'missed'})"
    lines.append(f"| {name} | {ours:.1f} ms | {ours_env:.1f} ms | {theirs:.1f} ms | {ratio:.2f}x ({verdict(ratio, target)}) | "
                 f"{ratio_env:.2f}x ({verdict(ratio_env, target)}) | <= {target}x | "
                 f"{rss_ours:.1f} MiB | {rss_theirs:.1f} MiB | {rss_text} |")
open(results, "w").write("\n".join(lines) + "\n")
print("\n".join(lines))
PY
