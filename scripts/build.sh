#!/usr/bin/env bash
# Configures and builds velto into the given build folder.
# usage: scripts/build.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
cmake -S "$root" -B "$dir" "$@" > /dev/null
cmake --build "$dir" --parallel "$(nproc)"
