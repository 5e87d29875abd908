#!/usr/bin/env bash
# What --state costs on a long batch of short jobs: the same batch (0.5 s WAV to MP3 jobs) run
# with and without a state file, alternately, each run into an empty output folder and a fresh
# state file. Goal: with --state at most 10 % more wall time.
#
#   bench/state_cost_bench.sh [jobs] [runs] [build dir]     (default 4000 jobs, 2 runs each)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
n="${1:-4000}"
runs="${2:-2}"
build="${3:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -ac 1 -ar 22050 "$out/in.wav"
for ((i = 0; i < n; i++)); do echo "-i $out/in.wav -o $out/o/$i.mp3"; done > "$out/jobs.txt"

# Prints the wall time of one run; fails when not every job converted.
run() {
  rm -rf "$out/o" "$out/state.json" "$out/state.json.lock" && mkdir "$out/o"
  local start end
  start=$(date +%s.%N)
  "$cli" --quiet --threads 2 "$@" --batch "$out/jobs.txt" > /dev/null 2> "$out/err" ||
    { echo "run failed: $(head -n 3 "$out/err")" >&2; exit 1; }
  end=$(date +%s.%N)
  [[ $(find "$out/o" -name "*.mp3" -size +0 | wc -l) -eq $n ]] || { echo "outputs missing" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

printf "%8s %14s %14s %8s\n" jobs "without s" "with s" ratio
for ((r = 0; r < runs; r++)); do
  without=$(run)
  with=$(run --state "$out/state.json")
  awk -v n="$n" -v a="$without" -v b="$with" \
    'BEGIN { printf "%8d %14.2f %14.2f %8.3f\n", n, a, b, b / a }'
done
