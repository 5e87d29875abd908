#!/usr/bin/env bash
# --frame writes the picture in the type its name asks for (PNG, JPEG, BMP), which an independent
# reader decodes at the source's size; another extension is refused.
set -euo pipefail
cli="$1" input="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for name in frame.bmp frame.png frame.jpg frame.JPEG; do
  "$cli" --frame "$input" --at 1 --frame-out "$out/$name"
  probed=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
           -of csv=p=0 "$out/$name")
  case "$name" in
    *.bmp) codec=bmp ;; *.png) codec=png ;; *) codec=mjpeg ;;
  esac
  [[ "$probed" == "$codec,320,240" ]] || { echo "$name: unexpected picture: $probed"; exit 1; }
done
if "$cli" --frame "$input" --at 1 --frame-out "$out/frame.gif" 2>"$out/err"; then
  echo "frame.gif was accepted"; exit 1
fi
grep -q "must end in .png, .jpg, .jpeg or .bmp" "$out/err" || { cat "$out/err"; exit 1; }
[[ ! -e "$out/frame.gif" ]] || { echo "frame.gif was written"; exit 1; }
