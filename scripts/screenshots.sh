#!/usr/bin/env bash
# Runs the studio's screenshot tests (the xvfb-labelled tests) on a virtual X
# server, checks that the screenshots of the windows with buttons were taken
# in both palettes, and copies the README's images from build/screenshots/
# into docs/. Give another build folder as the first argument; it must be
# configured with the studio and its tests on (scripts/test.sh does that).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shots="$build/screenshots"

cmake --build "$build" --parallel "${VELTO_JOBS:-4}"
# Every screenshot below is taken again by this run.
rm -rf "$shots"
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error --test-dir "$build" --label-regex xvfb

# The tests that take these also check that every button in them is drawn.
missing=0
for window in find-bar plot-pane plot-popout list-editor \
    preferences-general-settings preferences-syntax-window preferences-output-window \
    preferences-computational-engine preferences-plot-settings preferences-misc-settings; do
  for palette in light dark; do
    if [[ ! -f "$shots/$window-$palette.png" ]]; then
      echo "Missing screenshot: $shots/$window-$palette.png" >&2
      missing=1
    fi
  done
done
[[ $missing -eq 0 ]] || exit 1
echo "Screenshots in $shots"

mkdir -p "$root/docs"
# screenshot name in build/screenshots -> image name in docs
for pair in main-run-finished:studio-run-finished main-dark:studio-dark \
    plot-pane-first-page:studio-trace-plot; do
  cp "$shots/${pair%%:*}.png" "$root/docs/${pair##*:}.png"
done
echo "Copied the README's screenshots into $root/docs"
