#!/usr/bin/env bash
# Converts the same input with the same options through the engine (transcode_bench) and
# through the ffmpeg program, alternating runs, and prints the median wall-time and peak-memory
# ratios of each job (bench/compare.py). Run it on a quiet machine.
#
#   bench/conversion_bench.sh [runs] [build dir]
default_runs=5
source "$(dirname "$0")/bench_setup.sh"
engine="$build/bin/transcode_bench"
need "$engine"

job() {
  local name="$1" options="$2" ext="$3"
  python3 "$here/compare.py" --runs "$runs" --name "$name" \
    --prepare "rm -f $out/a.$ext $out/b.$ext" \
    --a "$engine $in -o '$options' $out/a.$ext" \
    --b "ffmpeg -nostdin -hide_banner -loglevel error -y -i $in $options $out/b.$ext" \
    ${BENCH_JSON:+--json "$BENCH_JSON"}
}

job "h264+aac mp4" "-c:v libx264 -b:v 1500k -c:a aac -b:a 64k" mp4
job "mpeg4 avi" "-c:v mpeg4 -b:v 1500k -c:a libmp3lame -b:a 64k" avi
job "copy mkv" "-c copy" mkv
job "audio mp3" "-vn -c:a libmp3lame -b:a 128k" mp3
