#!/usr/bin/env python3
"""How true the remaining time of kinorama-cli is: converts the 720p 20 s input and compares
every estimate (the JSON progress events' remaining_s) with the time the task really still took.

    remaining_time_bench.py [runs] [build dir] [--events]

--events prints every estimate: percent, estimate, real time left, error.

Goal: from the 25 % mark on, every estimate within 20 % of the real remaining time (estimates
made in the last second, where a tenth of a second is already 10 %, are listed apart).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

EVENTS = "--events" in sys.argv
ARGS = [a for a in sys.argv[1:] if a != "--events"]
RUNS = int(ARGS[0]) if ARGS else 3
BUILD = ARGS[1] if len(ARGS) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
MEDIA = os.path.join(BUILD, "bench-media")
subprocess.run([os.path.join(os.path.dirname(__file__), "make_bench_media.sh"), MEDIA], check=True)
CLIP = os.path.join(MEDIA, "720p_h264_aac.mp4")
OPTIONS = "-c:v libx264 -b:v 1500k -c:a aac -b:a 64k -y"


def run_once(out):
    proc = subprocess.Popen([os.path.join(BUILD, "bin", "kinorama-cli"), "--json", "--threads", "1",
                             "-i", CLIP, "-o", out, "-O", OPTIONS],
                            stdout=subprocess.PIPE, text=True)
    samples, end = [], None
    for line in proc.stdout:
        event, now = json.loads(line), time.monotonic()
        if event["event"] == "progress" and event["remaining_s"] is not None:
            samples.append((now, event["percent"], event["remaining_s"]))
        elif event["event"] == "terminate":
            end = now
    proc.wait()
    return [(percent, estimate, end - at) for at, percent, estimate in samples]


worst, errors, tail = [], [], []
with tempfile.TemporaryDirectory() as folder:
    for run in range(RUNS):
        rows = run_once(os.path.join(folder, "out.mp4"))
        if EVENTS:
            for p, e, r in rows:
                error = f"{100 * abs(e - r) / r:6.1f} %" if r > 0 else ""
                print(f"  {p:6.2f} %  estimate {e:6.2f} s  real {r:6.2f} s  {error}")
        judged = [(p, e, r) for p, e, r in rows if p >= 25 and r >= 1]
        run_errors = [abs(e - r) / r for p, e, r in judged]
        tail += [abs(e - r) for p, e, r in rows if p >= 25 and r < 1]
        errors += run_errors
        worst.append(max(run_errors))
        print(f"run {run + 1}: {len(judged)} estimates from 25 %, worst error "
              f"{100 * max(run_errors):.1f} %, median {100 * statistics.median(run_errors):.1f} %")
print(f"all runs: worst {100 * max(worst):.1f} %, median {100 * statistics.median(errors):.1f} %; "
      f"last second: worst {max(tail, default=0):.2f} s off")
