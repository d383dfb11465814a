#!/usr/bin/env bash
# Installs the dependencies, builds the engine alone (no studio) and runs it on the shipped
# example script examples/first.imp, which prints the report of the analysis
# and saves the imputed data sets in examples/first_imps.dat. Exits with the
# engine's exit code (0 on success).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release \
  -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCHMARKS=OFF -DVELTO_BUILD_STUDIO=OFF

exec "$root/build/engine/velto" "$root/examples/first.imp" < /dev/null
