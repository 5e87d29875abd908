#!/usr/bin/env bash
# Builds Kinorama and runs it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh >/dev/null
[[ $# -eq 0 ]] && set -- --versions
exec build/bin/kinorama-cli "$@"
