#!/usr/bin/env bash
# Converts the same input with the same options through the engine (transcode_bench) and
# through the ffmpeg program, alternating runs, and prints the median wall-time and peak-memory
# ratios of each job (bench/compare.py). Run it on a quiet machine.
#
#   bench/conversion_bench.sh [runs] [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:-5}"
build="${2:-$here/../build}"
media="$build/bench-media"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$here/make_bench_media.sh" "$media"
in="$media/720p_h264_aac.mp4"
engine="$build/bin/transcode_bench"
[[ -x "$engine" ]] || { echo "build $engine first" >&2; exit 1; }

job() {
  local name="$1" options="$2" ext="$3"
  python3 "$here/compare.py" --runs "$runs" --name "$name" \
    --a "$engine $in -o '$options' $out/a.$ext" \
    --b "ffmpeg -nostdin -hide_banner -loglevel error -y -i $in $options $out/b.$ext" \
    ${BENCH_JSON:+--json "$BENCH_JSON"}
}

job "h264+aac mp4" "-c:v libx264 -b:v 1500k -c:a aac -b:a 64k" mp4
job "mpeg4 avi" "-c:v mpeg4 -b:v 1500k -c:a libmp3lame -b:a 64k" avi
job "copy mkv" "-c copy" mkv
job "audio mp3" "-vn -c:a libmp3lame -b:a 128k" mp3
