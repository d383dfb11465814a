#!/usr/bin/env bash
# Installs the dependencies, builds velto, the engine and the studio, with
# their tests and runs them: once as an optimised Release build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. The studio's tests labelled
# xvfb run on a virtual X server, in the Release build only. The fuzz
# harnesses, built with clang, then replay every saved input. Set
# VELTO_SKIP_SANITIZE=1 to run only the first build (and the replay).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

# CMake keeps options cached in a build folder (scripts/run-example.sh turns
# the tests off in build/), so every option the tests rely on is given here.
options=(-DVELTO_BUILD_TESTS=ON -DVELTO_BUILD_STUDIO=ON -DVELTO_FUZZ=OFF)
run_ctest() { ctest --output-on-failure --no-tests=error --parallel "$(nproc)" "$@"; }

bash "$root/scripts/build.sh" "$root/build" "${options[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVELTO_SANITIZE=OFF -DVELTO_BUILD_BENCHMARKS=ON
run_ctest --test-dir "$root/build" --label-exclude xvfb
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error --test-dir "$root/build" --label-regex xvfb

VELTO_FUZZ_JOBS="$(nproc)" bash "$root/scripts/fuzz.sh" replay

if [[ "${VELTO_SKIP_SANITIZE:-0}" != 1 ]]; then
  bash "$root/scripts/build.sh" "$root/build-sanitize" "${options[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_SANITIZE=ON -DVELTO_BUILD_BENCHMARKS=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --test-dir "$root/build-sanitize"
fi
