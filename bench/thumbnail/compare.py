"""The thumbnail benchmark's runs (run.sh makes the pictures and calls this).

Each round runs every tool once on a picture, in an order that turns round by round, so that a
change of the machine's load falls on all of them alike. Time is the wall-clock time of the whole
process; peak memory is its largest resident set, from the kernel's accounting of the child.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = [  # (file, label)
    ("photo.jpg", "JPEG baseline"),
    ("photo-progressive.jpg", "JPEG progressive"),
    ("photo.png", "PNG 8-bit"),
    ("photo-16.png", "PNG 16-bit"),
    ("photo.webp", "WebP"),
    ("photo.tif", "TIFF (tiled, deflate)"),
    ("photo.exr", "OpenEXR (half, ZIP)"),
    ("photo.ppm", "PNM (P6)"),
]
TOOLS = ["lumivane", "vipsthumbnail", "imagemagick"]
ALL_SIZES = ["24", "100", "400"]
# The real ImageMagick binary, not a wrapper script in front of it.
MAGICK = shutil.which("/usr/bin/convert") or shutil.which("convert")


def command(tool, picture, out, ours):
    if tool == "lumivane":
        return [ours, picture, out]
    if tool == "vipsthumbnail":
        return ["vipsthumbnail", picture, "-s", "300x300", "-o", f"{out}[Q=75]"]
    return [MAGICK, picture, "-thumbnail", "300x300", "-quality", "75", out]


def run(argv):
    """Runs argv; (seconds, peak resident MiB, error text or None)."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        text = errors.read().decode(errors="replace").strip()
    if child.returncode != 0:
        # The first line: ImageMagick ends with a general line after the one that says why.
        return seconds, usage.ru_maxrss / 1024, (text.splitlines() or [f"exit {child.returncode}"])[0]
    return seconds, usage.ru_maxrss / 1024, None


def quality(thumbnail, reference, ssim, scratch):
    """(SSIM, PSNR) of a JPEG thumbnail against the reference, or None when its size differs."""
    ppm = os.path.join(scratch, "quality.ppm")
    subprocess.run(["vips", "copy", thumbnail, ppm], check=True)
    result = subprocess.run([ssim, reference, ppm], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    value, psnr = result.stdout.split()
    return float(value), float(psnr)


def first_line(*argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    return (result.stdout or result.stderr).split("\n")[0].strip()


def measure(folder, count, ours, ssim, scratch):
    """The rows of one size: each format's times, peaks, errors and scores per tool."""
    rows = []
    loads = []
    for file, label in FORMATS:
        picture = os.path.join(folder, file)
        if not os.path.exists(picture):
            continue
        reference = os.path.join(folder, f"ref.{file}.ppm")
        row = {"label": label, "body": os.path.getsize(picture) / 1048576,
               "times": {t: [] for t in TOOLS}, "peaks": {t: [] for t in TOOLS}, "errors": {}, "scores": {}}
        for r in range(count):
            for tool in TOOLS[r % len(TOOLS):] + TOOLS[:r % len(TOOLS)]:
                if tool in row["errors"]:
                    continue
                out = os.path.join(scratch, f"{tool}.jpg")
                if os.path.exists(out):
                    os.unlink(out)
                seconds, peak, error = run(command(tool, picture, out, ours))
                if error is not None:
                    row["errors"][tool] = error
                    continue
                row["times"][tool].append(seconds)
                row["peaks"][tool].append(peak)
                if tool not in row["scores"]:
                    row["scores"][tool] = quality(out, reference, ssim, scratch)
        loads.append(os.getloadavg()[0])
        rows.append(row)
        print(f"{os.path.basename(folder)} MP {label}: " + ", ".join(
            f"{t} {statistics.median(row['times'][t]):.3f} s {statistics.median(row['peaks'][t]):.0f} MiB"
            if row["times"][t] else f"{t} failed ({row['errors'][t]})" for t in TOOLS), file=sys.stderr)
    return rows, loads


def main():
    parser = argparse.ArgumentParser()
    for name in ("inputs", "sizes", "runs", "ours", "ssim", "results", "commit"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    rounds = dict(pair.split(":") for pair in args.runs.split())
    # Each size keeps its own figures beside its pictures, so that sizes can be run apart (the
    # large ones take long) and RESULTS.md always shows the latest run of each.
    scratch = tempfile.mkdtemp()
    try:
        for size in args.sizes.split():
            folder = os.path.join(args.inputs, size)
            count = int(rounds.get(size, 3))
            rows, loads = measure(folder, count, args.ours, args.ssim, scratch)
            with open(os.path.join(folder, "results.json"), "w") as f:
                json.dump({"size": size, "rounds": count, "commit": args.commit, "loads": loads,
                           "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "rows": rows}, f)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    runs = []
    for size in ALL_SIZES:
        stored = os.path.join(args.inputs, size, "results.json")
        if os.path.exists(stored):
            with open(stored) as f:
                runs.append(json.load(f))
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "")
    lines = [
        "# Thumbnail benchmark: results",
        "",
        f"Machine: {platform.machine()} {cpu}, {os.cpu_count()} cores, shared with other work (the load "
        f"average under each table); {first_line(MAGICK, '-version').replace('Version: ', '')}; "
        f"{first_line('vipsthumbnail', '--version')}.",
        "",
        "Whole processes making a 300x300 JPEG thumbnail at quality 75, run in turns; medians of the "
        "rounds. Peak memory: the process's largest resident set. Lumivane reads the file into memory "
        "first, as the program holds a download's body; \"without the file\" subtracts it. SSIM (luma) "
        "and PSNR (RGB) against a reference made from the same file by an exact area average to 4x the "
        "thumbnail's size and Lanczos 3 (README.md).",
        "",
    ]
    verdicts = []
    for result in runs:
        lines += table(result)
        verdicts += judge(result)
    lines += ["## Targets", "", "Faster than vipsthumbnail, peak memory no more than its own, SSIM at "
              "least its own minus 0.01:", ""] + verdicts
    with open(args.results, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


def median_or_none(values):
    return statistics.median(values) if values else None


def table(result):
    loads = result["loads"]
    lines = [
        f"## {result['size']} megapixels",
        "",
        f"{result['rounds']} round{'s' if result['rounds'] != 1 else ''}, {result['when']}, program at {result['commit']}; load average (1 minute) "
        f"after each format {min(loads):.1f} to {max(loads):.1f}.",
        "",
        "| format (file) | tool | median time | x vipsthumbnail | peak memory | SSIM | PSNR |",
        "|---|---|---|---|---|---|---|",
    ]
    for row in result["rows"]:
        times, peaks, body = row["times"], row["peaks"], row["body"]
        vips_time = median_or_none(times["vipsthumbnail"])
        for tool in TOOLS:
            name = f"{row['label']} ({body:.0f} MiB)" if tool == "lumivane" else ""
            if not times[tool]:
                lines.append(f"| {name} | {tool} | failed: {row['errors'].get(tool, '')[:90]} | | | | |")
                continue
            t = statistics.median(times[tool])
            peak = statistics.median(peaks[tool])
            ratio = f"{t / vips_time:.2f}x" if vips_time else ""
            memory = f"{peak:.1f} MiB" + (f" ({peak - body:.1f} without the file)" if tool == "lumivane" else "")
            score = row["scores"].get(tool)
            ssim, psnr = (f"{score[0]:.4f}", f"{score[1]:.1f} dB") if score else ("size differs", "")
            lines.append(f"| {name} | {tool} | {t:.3f} s | {ratio} | {memory} | {ssim} | {psnr} |")
    return lines + [""]


def judge(result):
    verdicts = []
    size = result["size"]
    for row in result["rows"]:
        times, peaks, errors, scores, label = row["times"], row["peaks"], row["errors"], row["scores"], row["label"]
        if not times["lumivane"] or not times["vipsthumbnail"]:
            failed = "lumivane" if not times["lumivane"] else "vipsthumbnail"
            verdicts.append(f"- {size} MP {label}: {failed} failed ({errors.get(failed, '')[:90]})")
            continue
        ours, theirs = statistics.median(times["lumivane"]), statistics.median(times["vipsthumbnail"])
        peak, vips_peak = statistics.median(peaks["lumivane"]), statistics.median(peaks["vipsthumbnail"])
        ssim = scores["lumivane"][0] if scores.get("lumivane") else None
        vips_ssim = scores["vipsthumbnail"][0] if scores.get("vipsthumbnail") else None
        parts = [
            f"time {ours / theirs:.2f}x ({'met' if ours < theirs else 'missed'})",
            f"memory {peak:.1f} against {vips_peak:.1f} MiB ("
            + ("met" if peak <= vips_peak else
               f"met without the file's {row['body']:.0f} MiB" if peak - row["body"] <= vips_peak else "missed") + ")",
        ]
        if ssim is not None and vips_ssim is not None:
            parts.append(f"SSIM {ssim:.4f} against {vips_ssim:.4f} ("
                         f"{'met' if ssim >= vips_ssim - 0.01 else 'missed'})")
        verdicts.append(f"- {size} MP {label}: " + "; ".join(parts))
    return verdicts


if __name__ == "__main__":
    main()
