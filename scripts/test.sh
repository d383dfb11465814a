#!/usr/bin/env bash
# Installs the dependencies, builds velto with its tests and runs them: once as
# an optimised Release build, once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Set VELTO_SKIP_SANITIZE=1 to run only the first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

if [[ "${VELTO_SKIP_SANITIZE:-0}" != 1 ]]; then
  bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTO_SANITIZE=ON -DVELTO_BUILD_BENCHMARKS=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$(nproc)"
fi
