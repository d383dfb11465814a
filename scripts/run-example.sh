#!/usr/bin/env bash
# Installs the dependencies, builds the engine and runs it on the shipped
# example script examples/first.imp. Until the analysis steps are built, the
# engine reads the script and ends with exit code 1 saying that analyses do not
# run yet; this script then reports that and succeeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release \
  -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCHMARKS=OFF

status=0
output="$("$root/build/engine/velto" "$root/examples/first.imp" < /dev/null)" || status=$?
printf '%s\n' "$output"
if (( status == 1 )) && [[ "$output" == *"cannot run analyses yet"* ]]; then
  echo "velto read examples/first.imp without errors; analyses are not built yet (exit code 1)."
  exit 0
fi
exit "$status"
