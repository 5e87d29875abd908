#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [asan|tsan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-}"
dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$mode" in
  "") ;;
  asan|tsan) dir="build/$mode"; args+=(-DKINORAMA_SANITIZE="$mode") ;;
  fuzz) dir="build/fuzz"; args+=(-DKINORAMA_FUZZ=ON -DKINORAMA_SANITIZE=asan
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown build mode: $mode" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir"
echo "$dir"
