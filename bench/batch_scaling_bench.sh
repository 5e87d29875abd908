#!/usr/bin/env bash
# A long batch of short jobs through kinorama-cli under the usual soft limit of 1,024 open files:
# for each batch length, whether every job converted, the wall time per job and the peak memory.
# Goal: 10,000 queued jobs all convert, peak memory under 150 MB, time per job flat from 100 on.
#
#   bench/batch_scaling_bench.sh [lengths] [build dir]     (default lengths "100 1000 10000")
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lengths="${1:-100 1000 10000}"
build="${2:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -ac 1 -ar 22050 "$out/in.wav"
printf "%8s %8s %12s %12s %10s\n" jobs outputs "wall s" "ms per job" "peak MB"
for n in $lengths; do
  rm -rf "$out/o" && mkdir "$out/o"
  for ((i = 0; i < n; i++)); do echo "-i $out/in.wav -o $out/o/$i.mp3"; done > "$out/jobs.txt"
  start=$(date +%s.%N)
  # The usual soft limit; kinorama-cli raises it to the hard limit itself.
  ( ulimit -Sn 1024; /usr/bin/time -f "%M" -o "$out/rss" \
      "$cli" --quiet --threads 2 --batch "$out/jobs.txt" > /dev/null 2> "$out/err" ) || true
  end=$(date +%s.%N)
  made=$(find "$out/o" -name "*.mp3" -size +0 | wc -l)
  awk -v n="$n" -v made="$made" -v s="$start" -v e="$end" -v kb="$(tail -n 1 "$out/rss")" \
    'BEGIN { printf "%8d %8d %12.1f %12.2f %10.1f\n", n, made, e - s, (e - s) * 1000 / n, kb / 1024 }'
done
