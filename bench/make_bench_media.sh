#!/usr/bin/env bash
# Generates the inputs of the benchmarks into the folder given (default build/bench-media).
# Cached: nothing is made again while this script is unchanged.
set -euo pipefail
out="${1:-$(dirname "$0")/../build/bench-media}"
mkdir -p "$out"
stamp="$out/.stamp"
hash=$(sha256sum "$0" | cut -d' ' -f1)
[[ -f "$stamp" && "$(cat "$stamp")" == "$hash" ]] && exit 0
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# 1280x720, 25 fps, 20 s, H.264 + AAC: the conversion benchmarks' input.
ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=20" \
   -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" -ac 2 \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k "$out/720p_h264_aac.mp4"
# The same picture with one key frame every 250 frames: the frame-stepping benchmark's input.
ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=20" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 250 -keyint_min 250 -sc_threshold 0 \
   "$out/720p_h264_gop250.mp4"
echo "$hash" > "$stamp"
