#!/usr/bin/env bash
# Hundreds of kills: tests/e2e/state_torture.py on fresh batches, one seed each, every batch
# killed with SIGKILL at random moments until done. Stops at the first failing seed (its log
# replays it); prints the runs, kills and outputs left unnoted by a kill (see the script).
#
#   bench/state_torture_bench.sh [batches] [kills per batch] [build dir]   (default 25 x 10)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
batches="${1:-25}"
kills="${2:-10}"
build="${3:-$here/../build}"
cli="$build/bin/kinorama-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
total_runs=0 total_killed=0 total_unnoted=0
for ((seed = 1; seed <= batches; seed++)); do
  if ! python3 "$here/../tests/e2e/state_torture.py" "$cli" --rounds "$kills" --seed "$seed" > "$log" 2>&1; then
    cat "$log"
    echo "seed $seed failed" >&2
    exit 1
  fi
  read -r runs killed unnoted < <(sed -n 's/^passed: \([0-9]*\) runs, \([0-9]*\) killed, \([0-9]*\) unnoted.*/\1 \2 \3/p' "$log")
  total_runs=$((total_runs + runs)) total_killed=$((total_killed + killed))
  total_unnoted=$((total_unnoted + unnoted))
done
echo "$batches batches: $total_runs runs, $total_killed killed at random moments, $total_unnoted outputs left unnoted by a kill; every check passed"
