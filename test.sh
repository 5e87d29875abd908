#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Exits non-zero on any failure.
#   ./test.sh           the suite on the normal build (build/)
#   ./test.sh --asan    the suite under AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   ./test.sh --tsan    the suite under ThreadSanitizer (build/tsan)
set -euo pipefail
cd "$(dirname "$0")"
mode=""
case "${1:-}" in
  "") ;;
  --asan) mode=asan ;;
  --tsan) mode=tsan ;;
  *) echo "usage: ./test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
dir=$(scripts/build.sh $mode | tail -n 1)
export LANG=C.UTF-8 LC_ALL=C.UTF-8
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900
