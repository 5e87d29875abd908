#!/usr/bin/env bash
# The windows' benchmarks: a 720p conversion from the main window (thread mode, preview on)
# against the same job through kinorama-cli, with the output video hook off and on (runs
# alternated; median and spread of the per-run wall-time and peak-memory ratios); start-up; the
# window's responsiveness while converting at log level Debug; slider scrubbing.
#   bench/app_bench.sh [runs] [build dir] [convert]   (convert: the conversions only)
set -euo pipefail
uptime
runs="${1:-5}"
build="${2:-$(dirname "$0")/../build}"
here="$(cd "$(dirname "$0")" && pwd)"
"$here/make_bench_media.sh" "$build/bench-media"
media="$build/bench-media"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
options=" -b:a 64k -b:v 1500k -sn"
in="$media/720p_h264_aac.mp4"

for hook in "" hook; do
  python3 "$here/compare.py" --runs "$runs" --name "window${hook:+ with output hook} vs cli" \
    --prepare "rm -f $work/a.mp4 $work/b.mp4" \
    --a "$bin/app_ui_bench convert $in $work/a.mp4 '$options' $hook" \
    --b "$bin/kinorama-cli --quiet --threads 1 -i $in -o $work/b.mp4 -O '$options'"
done
[ "${3:-}" = convert ] && exit 0
echo "start-up (process start to window shown, then exit):"
hyperfine --warmup 1 --runs 10 "$bin/app_ui_bench startup" 2>&1 | grep -E "Time|Range"
"$bin/app_ui_bench" startup
"$bin/app_ui_bench" latency "$in" "$work/latency.mp4"
"$bin/app_ui_bench" scrub "$media/720p_h264_gop250.mp4" 40
