#!/usr/bin/env bash
# kinorama-cli --fit on clips of different kinds: whether the first try fits, the size against
# the target, and the time against one plain pass at the same rates.
#   bench/fit_bench.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
cli="$(cd "$build/bin" && pwd)/kinorama-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
tone="sine=frequency=440:sample_rate=48000:duration=8"

ff -f lavfi -i mandelbrot=size=640x360:rate=25 -f lavfi -i "$tone" -t 8 -c:v libx264 -qp 0 \
   -preset ultrafast -ac 2 "$work/motion.mkv"
ff -f lavfi -i "color=gray:size=640x360:rate=25,noise=alls=80:allf=t+u" -t 8 -c:v ffv1 "$work/noise.mkv"
ff -f lavfi -i testsrc2=size=640x360:rate=25 -t 8 -c:v ffv1 "$work/animation.mkv"
ff -f lavfi -i smptebars=size=640x360:rate=25 -f lavfi -i "$tone" -t 8 -c:v ffv1 -c:a flac \
   "$work/still.mkv"
ff -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3 \
   -t 8 -ac 6 -c:v ffv1 -c:a flac \
   "$work/surround.mkv"
ff -f lavfi -i testsrc2=size=160x120:rate=10 -t 120 -c:v ffv1 "$work/long.mkv"

# clip, output, options, target
cases=(
  "motion|mp4|-c:v libx264 -preset veryfast -c:a aac|1M"
  "noise|avi|-c:v mpeg4|1500k"
  "animation|webm|-c:v libvpx -deadline good -cpu-used 5 -c:a libvorbis|500k"
  "still|mp4|-c:v libx264 -preset veryfast -c:a aac|2M"
  "surround|mkv|-c:v libx264 -preset veryfast -c:a aac -b:a 384k|800k"
  "long|ogg|-c:v libtheora|1M"
)
printf "%-10s %8s %6s %6s %8s %8s %6s\n" clip target ratio tries fit_s plain_s times
first=0
for entry in "${cases[@]}"; do
  IFS='|' read -r clip ext options target <<<"$entry"
  out="$work/$clip-fit.$ext"
  start=$(date +%s.%N)
  report=$("$cli" --json --fit "$target" -i "$work/$clip.mkv" -o "$out" -O "$options" 2>/dev/null |
           grep '"event":"fit"' || true)
  fit_s=$(echo "$(date +%s.%N) - $start" | bc)
  rates=$("$cli" --dry-run --json --fit "$target" -i "$work/$clip.mkv" -o "$work/x.$ext" -O "$options")
  plain=$(python3 -c "import json,sys; j=json.loads(sys.argv[1]); print(f\"-b:v {j['video_rate']} -b:a {j['audio_rate']}\")" "$rates")
  start=$(date +%s.%N)
  "$cli" --quiet -i "$work/$clip.mkv" -o "$work/plain.$ext" -O "$options $plain" 2>/dev/null || true
  plain_s=$(echo "$(date +%s.%N) - $start" | bc)
  rm -f "$work/plain.$ext"
  python3 - "$clip" "$target" "$fit_s" "$plain_s" "$report" <<'PY'
import json, sys
clip, target, fit_s, plain_s, report = sys.argv[1:]
r = json.loads(report)
ratio = (r["size"] or 0) / r["target"]  # of the last try; a removed output counts as its size
print(f"{clip:<10} {target:>8} {ratio:6.3f} {r['tries']:>6} {float(fit_s):8.2f} {float(plain_s):8.2f} "
      f"{float(fit_s) / float(plain_s):6.2f}{'' if r['fits'] else '  FAILED: ' + r['message']}")
PY
done
