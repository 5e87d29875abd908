#!/usr/bin/env bash
# A long batch of short jobs through kinorama-cli under the usual soft limit of 1,024 open files:
# for each batch length, whether every job converted, the wall time per job and the peak memory.
# Goal: 10,000 queued jobs all convert, peak memory under 150 MB, time per job flat from 100 on.
# "video" queues H.264/AAC jobs instead of WAV to MP3: codecs whose private records are large.
#
#   bench/batch_scaling_bench.sh [lengths] [build dir] [audio|video]
#     (default lengths "100 1000 10000" for audio, "50 200" for video)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kind="${3:-audio}"
build="${2:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
case "$kind" in
  audio)
    lengths="${1:-100 1000 10000}"
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -ac 1 -ar 22050 \
      "$out/in.wav"
    job() { echo "-i $out/in.wav -o $out/o/$1.mp3"; }
    ext=mp3 ;;
  video)
    lengths="${1:-50 200}"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=0.5" \
      -f lavfi -i "sine=frequency=440:duration=0.5" -c:v libx264 -preset ultrafast -c:a aac \
      "$out/in.mp4"
    job() { echo "-i $out/in.mp4 -o $out/o/$1.mp4 -O \"-c:v libx264 -preset ultrafast -c:a aac\""; }
    ext=mp4 ;;
  *) echo "kind must be audio or video" >&2; exit 2 ;;
esac
printf "%8s %8s %12s %12s %10s\n" jobs outputs "wall s" "ms per job" "peak MB"
for n in $lengths; do
  rm -rf "$out/o" && mkdir "$out/o"
  for ((i = 0; i < n; i++)); do job "$i"; done > "$out/jobs.txt"
  start=$(date +%s.%N)
  # The usual soft limit; kinorama-cli raises it to the hard limit itself.
  ( ulimit -Sn 1024; /usr/bin/time -f "%M" -o "$out/rss" \
      "$cli" --quiet --threads 2 --batch "$out/jobs.txt" > /dev/null 2> "$out/err" ) || true
  end=$(date +%s.%N)
  made=$(find "$out/o" -name "*.$ext" -size +0 | wc -l)
  awk -v n="$n" -v made="$made" -v s="$start" -v e="$end" -v kb="$(tail -n 1 "$out/rss")" \
    'BEGIN { printf "%8d %8d %12.1f %12.2f %10.1f\n", n, made, e - s, (e - s) * 1000 / n, kb / 1024 }'
done
