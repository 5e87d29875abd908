#!/usr/bin/env bash
# Captions burned in by kinorama-cli: the 1280x720 H.264 conversion with two captions on every
# frame, and with the output hook on but no caption in range, each against no hook (alternating
# runs, median ratios and the spread of each run's ratio from bench/compare.py); then the drawing
# alone, in ms per frame. The machine's load is printed first: judge the figures by it.
#
#   bench/caption_bench.sh [runs] [build dir]
default_runs=5
source "$(dirname "$0")/bench_setup.sh"
cli="$build/bin/kinorama-cli"
need "$cli"
need "$build/bin/caption_draw_bench"
options="-c:v libx264 -b:v 1500k -an"

printf '1\n00:00:00,000 --> 10:00:00,000\n%s\n\n2\n00:00:00,000 --> 10:00:00,000\n%s\n' \
  "Kinorama caption benchmark, first line at the bottom" \
  "and a second caption above it, %pts" > "$out/two.srt"
printf '1\n09:00:00,000 --> 10:00:00,000\nNever on a frame of this clip\n' > "$out/none.srt"
run="$cli --quiet --no-verify -y -i $in"
uptime

python3 "$here/compare.py" --runs "$runs" --name "two captions on every frame" \
  --a "$run --captions $out/two.srt -o $out/a.mp4 -O '$options'" --b "$run -o $out/b.mp4 -O '$options'" \
  ${BENCH_JSON:+--json "$BENCH_JSON"}
python3 "$here/compare.py" --runs "$runs" --name "output hook on, no caption in range" \
  --a "$run --captions $out/none.srt -o $out/a.mp4 -O '$options'" --b "$run -o $out/b.mp4 -O '$options'" \
  ${BENCH_JSON:+--json "$BENCH_JSON"}
"$build/bin/caption_draw_bench" 1280 720 200
uptime
