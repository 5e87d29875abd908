#!/usr/bin/env bash
# Long queues through kinorama-cli (--threads 2, short MP3-to-MP3 jobs):
#   stop:  Ctrl-C once the first event of N queued jobs (default 20,000) is out: the seconds until
#          the process has ended and the most threads it had meanwhile.
#          Goal: within 2 s, at most workers + 4 threads.
#   build: N jobs (default 100,000) on a terminal (script(1)): the seconds until the queue is
#          built (the first job's line), how many "Queued ..." lines were shown, and the peak
#          memory after converting for CONVERT_S seconds (default 30) and stopping; with
#          CONVERT_S=all the whole batch converts: the wall time and how many outputs were made.
#          Goal: built in 20 s or less with progress shown, peak memory 400 MB or less, every
#          job converted.
#
#   bench/batch_stop_bench.sh stop|build [jobs] [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mode="${1:-stop}"
build="${3:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
mkdir "$out/o"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -ac 1 -ar 22050 \
  -c:a libmp3lame "$out/in.mp3"
jobs() { for ((i = 0; i < $1; i++)); do echo "-i $out/in.mp3 -o $out/o/$i.mp3"; done > "$out/jobs.txt"; }
now() { date +%s.%N; }

cli_of() {  # the kinorama-cli process under process $1
  local p=$1 k
  for ((k = 0; k < 5; k++)); do
    [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == kinorama-cli ]] && { echo "$p"; return; }
    p=$(pgrep -P "$p" | head -n 1) || return 0
  done
}

most_threads() {  # the most threads process $1 has until it ends
  local most=0 n
  while kill -0 "$1" 2>/dev/null; do
    n=$(ls "/proc/$1/task" 2>/dev/null | wc -l)
    ((n > most)) && most=$n
    sleep 0.01
  done
  echo "$most"
}

case "$mode" in
  stop)
    n="${2:-20000}"
    jobs "$n"
    ( ulimit -Sn 1024; exec "$cli" --json --threads 2 --batch "$out/jobs.txt" > "$out/events" 2> "$out/err" ) &
    pid=$!
    start=$(now)
    until grep -q '"event"' "$out/events" 2>/dev/null; do sleep 0.05; done
    built=$(now)
    kill -INT "$pid"
    most=$(most_threads "$pid")
    wait "$pid" || true
    ended=$(now)
    awk -v n="$n" -v s="$start" -v b="$built" -v e="$ended" -v t="$most" \
      'BEGIN { printf "%d jobs: queue built in %.1f s; stopped in %.2f s, at most %d threads\n", n, b - s, e - b, t }'
    tail -n 1 "$out/events" ;;
  build)
    n="${2:-100000}"
    jobs "$n"
    start=$(now)
    script -qfec "/usr/bin/time -f '%M' -o $out/rss $cli --threads 2 --batch $out/jobs.txt" \
      "$out/screen" > /dev/null 2>&1 &
    pid=$!
    until grep -q '\[1\] ' "$out/screen" 2>/dev/null; do sleep 0.1; done
    built=$(now)
    if [[ "${CONVERT_S:-30}" != all ]]; then
      sleep "${CONVERT_S:-30}"
      kill -INT "$(cli_of "$pid")" 2>/dev/null || true
    fi
    wait "$pid" || true
    ended=$(now)
    converted=$(find "$out/o" -name "*.mp3" -size +0 | wc -l)
    awk -v n="$n" -v s="$start" -v b="$built" -v e="$ended" -v q="$(grep -c 'Queued ' "$out/screen")" \
        -v c="$converted" -v kb="$(tail -n 1 "$out/rss")" \
      'BEGIN { printf "%d jobs: queue built in %.1f s (%d progress lines), %d converted in %.0f s, peak %.0f MB\n", n, b - s, q, c, e - s, kb / 1024 }'
    grep -a -o '[0-9,]* of [0-9,]* tasks finished[^\r]*' "$out/screen" | tail -n 1 ;;
  *) echo "mode must be stop or build" >&2; exit 2 ;;
esac
