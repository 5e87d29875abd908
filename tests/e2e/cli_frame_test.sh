#!/usr/bin/env bash
# --frame writes the picture as a BMP that an independent reader decodes at the source's size.
set -euo pipefail
cli="$1" input="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cli" --frame "$input" --at 1 --frame-out "$out/frame.bmp"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$out/frame.bmp")
[[ "$size" == "320,240" ]] || { echo "unexpected picture size: $size"; exit 1; }
