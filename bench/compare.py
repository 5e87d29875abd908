#!/usr/bin/env python3
"""Runs two commands alternately and compares their median wall time and peak memory.

    bench/compare.py --runs 5 --name "720p x264" \
        --a "build/bin/kinorama-cli -i in.mp4 -o a.mp4" --b "ffmpeg -y -i in.mp4 b.mp4"

Each command runs through the shell; its peak resident memory is the child's ru_maxrss and its
processor time the child's user + system time (steadier than wall time on a shared machine).
Prints one line per run and a summary with the ratios a/b of the medians, then the ratios of
each run's pair (a and b run back to back) with their median and spread (lowest and highest).
--json writes the summary as JSON too.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    proc = subprocess.Popen(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    stderr = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"command failed ({code}): {command}\n{stderr[-2000:]}")
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime  # KiB on Linux


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--a", required=True, help="the command measured (ours)")
    parser.add_argument("--b", required=True, help="the reference command")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--name", default="job")
    parser.add_argument("--prepare", default="", help="shell command run before every run")
    parser.add_argument("--json", default="")
    args = parser.parse_args()

    results = {"a": [], "b": []}
    for i in range(args.runs):
        order = ("a", "b") if i % 2 == 0 else ("b", "a")
        for side in order:
            if args.prepare:
                subprocess.run(args.prepare, shell=True, check=True)
            wall, rss, cpu = run_once(getattr(args, side))
            results[side].append((wall, rss, cpu))
            print(f"{args.name} run {i + 1} {side}: {wall:.3f} s, {rss / 1024:.1f} MiB, "
                  f"cpu {cpu:.3f} s", flush=True)

    def median(side, index):
        return statistics.median(r[index] for r in results[side])

    summary = {
        "name": args.name,
        "runs": args.runs,
        "wall_a": median("a", 0), "wall_b": median("b", 0),
        "rss_a_mib": median("a", 1) / 1024, "rss_b_mib": median("b", 1) / 1024,
        "cpu_a": median("a", 2), "cpu_b": median("b", 2),
    }
    summary["wall_ratio"] = summary["wall_a"] / summary["wall_b"]
    summary["rss_ratio"] = summary["rss_a_mib"] / summary["rss_b_mib"]
    summary["cpu_ratio"] = summary["cpu_a"] / summary["cpu_b"]
    # Each run's pair measured side by side: its ratio, then their median and spread.
    pairs = sorted(a[0] / b[0] for a, b in zip(results["a"], results["b"]))
    summary["wall_ratio_pairs"] = pairs
    summary["wall_ratio_pairs_median"] = statistics.median(pairs)
    print(f"{args.name}: median wall {summary['wall_a']:.3f} s vs {summary['wall_b']:.3f} s "
          f"(ratio {summary['wall_ratio']:.3f}); peak memory {summary['rss_a_mib']:.1f} MiB vs "
          f"{summary['rss_b_mib']:.1f} MiB (ratio {summary['rss_ratio']:.3f}); processor time "
          f"{summary['cpu_a']:.3f} s vs {summary['cpu_b']:.3f} s (ratio {summary['cpu_ratio']:.3f})")
    for label, index in (("wall", 0), ("peak memory", 1), ("processor time", 2)):
        pairs = [a[index] / b[index] for a, b in zip(results["a"], results["b"])]
        key = {"wall": "wall", "peak memory": "rss", "processor time": "cpu"}[label]
        summary[f"{key}_ratio_runs"] = pairs
        print(f"{args.name}: {label} ratio per run: median {statistics.median(pairs):.3f}, "
              f"spread {min(pairs):.3f}-{max(pairs):.3f}")
    if args.json:
        with open(args.json, "a") as out:
            out.write(json.dumps(summary) + "\n")


if __name__ == "__main__":
    main()
