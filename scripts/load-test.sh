#!/usr/bin/env bash
# Runs the test suite on a loaded machine, to find the tests whose verdict
# depends on its speed. The runs and the busy processes share a set of cores
# (taskset), so other users of a shared machine keep the rest.
#
# usage: scripts/load-test.sh [RUNS]
#   CORES  cores to use, a taskset list (default 0-5)
#   BUSY   busy processes (default twice the number of cores)
#   JOBS   ctest jobs (default the number of cores)
#   PARTS  what each run holds, of: release xvfb sanitize (default all three)
#   BUILD, BUILD_SANITIZE  the built folders (default build/, build-sanitize/)
#   LOG    the folder of the logs (default load-test-logs/ under the Release build)
#   CTEST_ARGS  more ctest arguments for every part, e.g. "-R workspace --repeat until-fail:10"
# Build first (scripts/test.sh, or its two cmake commands). Each run prints one
# line per part: the load seen by the cores, the wall time and the failures.
# It stops at the first failed run unless KEEP_GOING=1; the exit code is 1 when
# a run failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-1}"
cores="${CORES:-0-5}"
build="${BUILD:-$root/build}"
build_sanitize="${BUILD_SANITIZE:-$root/build-sanitize}"
parts="${PARTS:-release xvfb sanitize}"
log="${LOG:-$build/load-test-logs}"
mkdir -p "$log"

# The cores of the list, one a line.
core_list() {
  local part
  for part in ${cores//,/ }; do
    if [[ "$part" == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
mapfile -t core_ids < <(core_list)
ncores=${#core_ids[@]}
busy="${BUSY:-$((2 * ncores))}"
jobs="${JOBS:-$ncores}"

pids=()
sampler=""
stop_all() {
  local pid
  for pid in "${pids[@]}" $sampler; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}" $sampler; do wait "$pid" 2>/dev/null || true; done
  pids=()
  sampler=""
}
trap stop_all EXIT
trap 'exit 130' INT TERM

for ((i = 0; i < busy; ++i)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  pids+=($!)
done

# Every 2 s: the runnable threads whose last core is one of ours, over the
# number of those cores: the load those cores see, busy loops included.
sample_load() {
  while :; do
    # Field 3 is the state, field 39 the last core (the name, field 2, may
    # hold blanks: counted from the closing parenthesis).
    cat /proc/[0-9]*/task/[0-9]*/stat 2>/dev/null |
      awk -v re="^(${core_ids[*]})$" 'BEGIN { gsub(/ /, "|", re) }
        { sub(/^.*\) /, ""); if ($1 == "R" && $37 ~ re) n++ } END { print n + 0 }'
    sleep 2
  done
}

# Runs one part under the load; prints its line and returns its status.
run_part() {
  local name="$1" file="$2"; shift 2
  local samples="$file.load" start end status=0
  sample_load > "$samples" &
  sampler=$!
  start=$(date +%s)
  local before
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  taskset -c "$cores" "$@" > "$file" 2>&1 || status=$?
  end=$(date +%s)
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  sampler=""
  local ratio failed
  ratio=$(awk -v n="$ncores" '{ s += $1; k++ } END { if (k) printf "%.1f", s / k / n; else print "?" }' \
    "$samples")
  failed=$(grep -E '^\s+[0-9]+ - ' "$file" | grep -v '(Skipped)$' | sed -E 's/^\s+[0-9]+ - //' | tr '\n' ';' || true)
  [[ -n "$failed" || "$status" == 0 ]] || failed="exit $status"
  printf '%-8s %4ds  load %s (system, 1/5/15 min at start), %s runnable per core on %s  %s\n' \
    "$name" "$((end - start))" "$before" "$ratio" "$cores" "${failed:-passed}"
  return "$status"
}

read -r -a extra <<< "${CTEST_ARGS:-}"
ctest_args=(--output-on-failure --no-tests=error --parallel "$jobs" "${extra[@]}")
xvfb=(xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp")
echo "$(date -u +%FT%TZ): $runs run(s) on cores $cores: $busy busy processes, $jobs ctest jobs"
failures=0
for ((run = 1; run <= runs; ++run)); do
  echo "run $run"
  ok=1
  for part in $parts; do
    file="$log/run$run-$part.log"
    case "$part" in
      release) run_part "$part" "$file" ctest "${ctest_args[@]}" --test-dir "$build" \
                 --label-exclude xvfb || ok=0 ;;
      xvfb) run_part "$part" "$file" "${xvfb[@]}" ctest --output-on-failure --no-tests=error \
              --test-dir "$build" --label-regex xvfb "${extra[@]}" || ok=0 ;;
      sanitize) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
                  run_part "$part" "$file" ctest "${ctest_args[@]}" --test-dir "$build_sanitize" ||
                  ok=0 ;;
      *) echo "unknown part: $part" >&2; exit 2 ;;
    esac
  done
  if ((!ok)); then
    failures=$((failures + 1))
    [[ "${KEEP_GOING:-0}" == 1 ]] || break
  fi
done
echo "$failures failed run(s); logs in $log"
((failures == 0))
