#!/usr/bin/env bash
# Peak memory of a queue of video jobs (H.264/AAC in and out) through kinorama-cli: what a
# waiting task costs when its codecs have large private records.
#
#   bench/queued_codecs_bench.sh [lengths] [build dir]     (default lengths "50 200")
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lengths="${1:-50 200}"
build="${2:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=0.5" \
  -f lavfi -i "sine=frequency=440:duration=0.5" -c:v libx264 -preset ultrafast -c:a aac \
  "$out/in.mp4"
printf "%8s %8s %12s %10s\n" jobs outputs "ms per job" "peak MB"
for n in $lengths; do
  rm -rf "$out/o" && mkdir "$out/o"
  for ((i = 0; i < n; i++)); do
    echo "-i $out/in.mp4 -o $out/o/$i.mp4 -O \"-c:v libx264 -preset ultrafast -c:a aac\""
  done > "$out/jobs.txt"
  start=$(date +%s.%N)
  ( ulimit -Sn 1024; /usr/bin/time -f "%M" -o "$out/rss" \
      "$cli" --quiet --threads 2 --batch "$out/jobs.txt" > /dev/null 2> "$out/err" ) || true
  end=$(date +%s.%N)
  made=$(find "$out/o" -name "*.mp4" -size +0 | wc -l)
  awk -v n="$n" -v made="$made" -v s="$start" -v e="$end" -v kb="$(tail -n 1 "$out/rss")" \
    'BEGIN { printf "%8d %8d %12.2f %10.1f\n", n, made, (e - s) * 1000 / n, kb / 1024 }'
done
