# Sourced by the benchmark scripts: arguments [runs] [build dir], the media, a scratch folder.
# Sets here, runs, build, out, in; `need PROGRAM` checks a built program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
runs="${1:-$default_runs}"
build="${2:-$here/../build}"
media="$build/bench-media"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$here/make_bench_media.sh" "$media"
in="$media/720p_h264_aac.mp4"

need() { [[ -x "$1" ]] || { echo "build $1 first" >&2; exit 1; }; }
