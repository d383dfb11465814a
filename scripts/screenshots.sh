#!/usr/bin/env bash
# Runs the studio's screenshot tests (the xvfb-labelled tests) on a virtual X
# server and copies the README's images from build/screenshots/ into docs/.
# Give another build folder as the first argument; it must be configured with
# the studio and its tests on (scripts/test.sh does that).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

cmake --build "$build" --parallel "${VELTO_JOBS:-4}"
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error --test-dir "$build" --label-regex xvfb

mkdir -p "$root/docs"
# screenshot name in build/screenshots -> image name in docs
for pair in main-run-finished:studio-run-finished main-dark:studio-dark \
    plot-pane-first-page:studio-trace-plot; do
  cp "$build/screenshots/${pair%%:*}.png" "$root/docs/${pair##*:}.png"
done
echo "Copied the README's screenshots into $root/docs"
