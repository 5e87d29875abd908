#!/usr/bin/env bash
# Builds Kinorama and runs it.
#   ./run.sh                opens the application's window (with a display); without one,
#                           converts a short generated demo clip (in build/demo/)
#   ./run.sh FILE...        converts each FILE to MP4 (H.264/AAC) beside it: NAME_(new).mp4
#   ./run.sh -i IN -o OUT … any kinorama-cli command line (see ./run.sh --help)
set -euo pipefail
cd "$(dirname "$0")"
root="$(pwd)"
scripts/install-deps.sh
scripts/build.sh >/dev/null
cli="$root/build/bin/kinorama-cli"
cd - >/dev/null

# Options dash-led: the command line as it is.
if [[ $# -gt 0 && "$1" == -* ]]; then exec "$cli" "$@"; fi

# A name beside the input that is not taken yet (nothing is ever overwritten).
output_for() {
  local base="${1%.*}" candidate n=2
  candidate="${base}_(new).mp4"
  while [[ -e "$candidate" ]]; do candidate="${base}_(new $n).mp4"; n=$((n + 1)); done
  printf '%s' "$candidate"
}

inputs=("$@")
if [[ ${#inputs[@]} -eq 0 && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec "$root/build/bin/kinorama"
fi
if [[ ${#inputs[@]} -eq 0 ]]; then
  echo "No display: converting a demo clip instead of opening the window."
  echo "In a desktop session ./run.sh opens the window ($root/build/bin/kinorama)."
  demo="$root/build/demo"
  mkdir -p "$demo"
  echo "Making a 5-second demo clip: $demo/demo.mkv"
  "$cli" --quiet -i "testsrc2=size=1280x720:rate=25:duration=5" -I "-f lavfi" \
         -i "sine=frequency=440:sample_rate=48000:duration=5" -I "-f lavfi" \
         -o "$demo/demo.mkv" -O "-c:v mpeg4 -q:v 3 -c:a pcm_s16le -y"
  rm -f "$demo"/demo_\(new*.mp4
  inputs=("$demo/demo.mkv")
fi

args=()
outputs=()
for input in "${inputs[@]}"; do
  [[ -f "$input" ]] || { echo "run.sh: no such file: $input" >&2; exit 2; }
  output="$(output_for "$input")"
  outputs+=("$output")
  args+=(-i "$input" -o "$output" -O "-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 160k")
done
status=0
"$cli" "${args[@]}" || status=$?
for output in "${outputs[@]}"; do [[ -s "$output" ]] && echo "Converted: $output"; done
exit $status
