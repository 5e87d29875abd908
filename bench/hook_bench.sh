#!/usr/bin/env bash
# The cost of an output video hook: the same 1280x720 H.264 conversion through the engine with a
# hook that touches every pixel row (at 32 and at 24 bits per pixel) against no hook, alternating
# runs; prints the median wall-time, processor-time and peak-memory ratios (bench/compare.py).
#
#   bench/hook_bench.sh [runs] [build dir]
default_runs=5
source "$(dirname "$0")/bench_setup.sh"
engine="$build/bin/transcode_bench"
need "$engine"
options="-c:v libx264 -b:v 1500k -an"

for bits in 32 24; do
  python3 "$here/compare.py" --runs "$runs" --name "output video hook, $bits bits" \
    --a "$engine -hook $bits $in -o '$options' $out/a.mp4" \
    --b "$engine $in -o '$options' $out/b.mp4" \
    ${BENCH_JSON:+--json "$BENCH_JSON"}
done
