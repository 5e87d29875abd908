#!/usr/bin/env bash
# Four 720p H.264 jobs through kinorama-cli with two workers, against the ffmpeg program on the
# same jobs one after another and two at a time. Prints the median wall-time ratios
# (bench/compare.py). Run it on a quiet machine.
#
#   bench/cli_parallel_bench.sh [runs] [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:-3}"
build="${2:-$here/../build}"
media="$build/bench-media"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$here/make_bench_media.sh" "$media"
in="$media/720p_h264_aac.mp4"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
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
