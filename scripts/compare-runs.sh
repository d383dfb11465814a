#!/usr/bin/env bash
# Same seed, same output: runs every script of examples/ with two velto
# programs, each in its own fresh copy of the folder, and fails on any
# difference in exit code, report, error output or any file the run leaves.
# The reports are compared less the times of the progress lines; as the
# chains run in parallel, the order of their progress lines is compared per
# chain, not across chains.
# usage: scripts/compare-runs.sh OLD_VELTO NEW_VELTO [EXAMPLES_DIR]
set -euo pipefail
if (( $# < 2 )); then
  echo "usage: $0 OLD_VELTO NEW_VELTO [EXAMPLES_DIR]" >&2
  exit 2
fi
old="$(realpath "$1")"
new="$(realpath "$2")"
examples="$(realpath "${3:-$(cd "$(dirname "$0")/.." && pwd)/examples}")"
for program in "$old" "$new"; do
  [[ -x "$program" ]] || { echo "ERROR: $program is not an executable program." >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Drops " on Mon DD HH:MM:SS YYYY" and orders each run of consecutive
# "  Chain <n> ..." lines by chain number, keeping each chain's own order.
normalise() {
  sed -E 's/ on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}//' "$1" |
    awk '
      function flush() { if (n) { cmd = "sort -s -n -k2,2"; for (i = 1; i <= n; i++) print block[i] | cmd; close(cmd); n = 0 } }
      /^  Chain [0-9]+ / { block[++n] = $0; next }
      { flush(); print }
      END { flush() }'
}

run() {  # run PROGRAM DIR SCRIPT: the run's exit code, report and errors beside DIR
  local status=0
  (cd "$2" && "$1" "$3" < /dev/null > "$2.report" 2> "$2.errors") || status=$?
  echo "$status" > "$2.status"
  normalise "$2.report" > "$2.normalised"
}

failed=0
count=0
for script in "$examples"/*.imp; do
  name="$(basename "$script")"
  count=$((count + 1))
  rm -rf "$work/old" "$work/new" "$work"/old.* "$work"/new.*
  cp -r "$examples" "$work/old"
  cp -r "$examples" "$work/new"
  run "$old" "$work/old" "$name" &
  run "$new" "$work/new" "$name" &
  wait
  differs=()
  cmp -s "$work/old.status" "$work/new.status" ||
    differs+=("exit code $(cat "$work/old.status") against $(cat "$work/new.status")")
  cmp -s "$work/old.normalised" "$work/new.normalised" || differs+=("report")
  cmp -s "$work/old.errors" "$work/new.errors" || differs+=("error output")
  files="$(diff -rq "$work/old" "$work/new" || true)"
  [[ -z "$files" ]] || differs+=("files: ${files//$work\//}")
  if (( ${#differs[@]} == 0 )); then
    echo "same: $name (exit code $(cat "$work/old.status"))"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $name: $(IFS=';'; echo "${differs[*]}")"
    diff "$work/old.normalised" "$work/new.normalised" | head -20 || true
  fi
done

if (( failed > 0 )); then
  echo "$failed of $count scripts give different output"
  exit 1
fi
echo "all $count scripts give the same output"
