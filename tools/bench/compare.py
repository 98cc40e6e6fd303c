#!/usr/bin/python3
"""Helpers of scripts/bench.sh.

  compare.py wait CHART          wait until the X screen shows CHART (at most 20 s)
  compare.py verify CHART DIR    every *_WxH.png in DIR holds CHART's pixels of its region
  compare.py report TAVRO PEER   print the ratios of the two runs' outputs; exit 3 when
                                 a target is missed"""
import glob
import os
import re
import statistics
import sys
import time

from PIL import Image

from peer_pillow import REGIONS, Screen


def wait(chart_path):
    chart = Image.open(chart_path).convert("RGB")
    w, h = chart.size
    screen = Screen()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        shown = Image.frombytes("RGB", (w, h), screen.grab(0, 0, w, h), "raw", "BGRX")
        if shown.tobytes() == chart.tobytes():
            return 0
        time.sleep(0.2)
    print("compare: the screen never showed the chart", file=sys.stderr)
    return 1


def verify(chart_path, folder):
    chart = Image.open(chart_path).convert("RGB")
    bad = 0
    files = sorted(glob.glob(os.path.join(folder, "*_*x*.png")))
    for path in files:
        w, h = map(int, re.search(r"_(\d+)x(\d+)\.png$", path).groups())
        x, y = next((x, y) for (x, y, rw, rh) in REGIONS if (rw, rh) == (w, h))
        frame = Image.open(path)
        if frame.mode != "RGB" or frame.tobytes() != chart.crop((x, y, x + w, y + h)).tobytes():
            print(f"compare: {os.path.basename(path)} does not hold the chart's pixels",
                  file=sys.stderr)
            bad += 1
    if len(files) != 2 * len(REGIONS):
        print(f"compare: {len(files)} frames written, {2 * len(REGIONS)} expected",
              file=sys.stderr)
        bad += 1
    return 1 if bad else 0


LINE = re.compile(r"^(\w+) (\d+)x(\d+) grab ([\d.]+) convert ([\d.]+) encode ([\d.]+) "
                  r"total ([\d.]+) ms png (\d+) B throughput ([\d.]+) MB/s$")
MEMORY = re.compile(r"^memory (\d+) cycles (\d+x\d+) rss_kib start (\d+) end (\d+)$")


def parse(path):
    """Per region, the median over the rounds of each figure."""
    rounds, memory = {}, None
    with open(path) as f:
        for line in f:
            m = LINE.match(line.strip())
            if m:
                rounds.setdefault((int(m[2]), int(m[3])), []).append({
                    "grab": float(m[4]), "convert": float(m[5]), "encode": float(m[6]),
                    "total": float(m[7]), "png": int(m[8]), "mbps": float(m[9])})
            m = MEMORY.match(line.strip())
            if m:
                memory = (int(m[1]), m[2], int(m[3]), int(m[4]))
    rows = {size: {key: statistics.median(r[key] for r in runs) for key in runs[0]}
            for size, runs in rounds.items()}
    return rows, memory


def report(tavro_path, peer_path):
    tavro, memory = parse(tavro_path)
    peer, _ = parse(peer_path)
    missed = []
    for (x, y, w, h) in REGIONS:
        t, p = tavro[(w, h)], peer[(w, h)]
        speed = p["total"] / t["total"]
        size = t["png"] / p["png"]
        print(f"{w}x{h} at ({x}, {y}), medians of the rounds' medians")
        for stage in ("grab", "convert", "encode", "total"):
            print(f"  {stage:8s} tavro {t[stage]:8.3f} ms   Pillow {p[stage]:8.3f} ms")
        print(f"  whole pipeline: {speed:.1f}x faster than Pillow (target at least 8x)")
        print(f"  PNG bytes: tavro {t['png']:.0f}, Pillow {p['png']:.0f}, ratio {size:.3f} "
              f"(target at most 1)")
        print(f"  encode throughput (MB/s of RGB input): tavro {t['mbps']:.0f}, "
              f"Pillow {p['mbps']:.0f}")
        if speed < 8:
            missed.append(f"speed at {w}x{h}")
        if size > 1:
            missed.append(f"bytes at {w}x{h}")
    if memory:
        cycles, size, start, end = memory
        print(f"memory over {cycles} unpaced grab + encode cycles at {size}: "
              f"RSS start {start} KiB, end {end} KiB ({end - start:+d} KiB)")
        # Flat: no more growth than allocator noise, far below one frame (8 MB).
        if end - start > 1024:
            missed.append("flat memory")
    print("targets: " + ("all met" if not missed else "MISSED " + ", ".join(missed)))
    return 3 if missed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "wait":
        return wait(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "verify":
        return verify(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 4 and sys.argv[1] == "report":
        return report(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
