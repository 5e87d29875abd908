#!/usr/bin/env bash
# Four 720p H.264 jobs through kinorama-cli with two workers, against the ffmpeg program on the
# same jobs one after another and two at a time. Prints the median wall-time ratios
# (bench/compare.py). Run it on a quiet machine.
#
#   bench/cli_parallel_bench.sh [runs] [build dir]
default_runs=3
source "$(dirname "$0")/bench_setup.sh"
cli="$build/bin/kinorama-cli"
need "$cli"
options="-c:v libx264 -preset veryfast -b:v 2500k -c:a aac -b:a 128k -y"

ours="$cli --quiet --threads 2"
ff=()
for i in 1 2 3 4; do
  ours+=" -i $in -o $out/k$i.mp4 -O '$options'"
  ff+=("ffmpeg -nostdin -hide_banner -loglevel error -i $in $options $out/f$i.mp4")
done
sequential="${ff[0]} && ${ff[1]} && ${ff[2]} && ${ff[3]}"
paired="( ${ff[0]} && ${ff[2]} ) & ( ${ff[1]} && ${ff[3]} ) & wait"

python3 "$here/compare.py" --runs "$runs" --name "4 jobs: kinorama 2 workers vs ffmpeg one by one" \
  --a "$ours" --b "$sequential" ${BENCH_JSON:+--json "$BENCH_JSON"}
python3 "$here/compare.py" --runs "$runs" --name "4 jobs: kinorama 2 workers vs ffmpeg two at a time" \
  --a "$ours" --b "$paired" ${BENCH_JSON:+--json "$BENCH_JSON"}
