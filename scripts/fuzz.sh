#!/usr/bin/env bash
# Fuzzes the readers of user text with libFuzzer for a bounded time.
# usage: scripts/fuzz.sh SECONDS [JOBS] [HARNESS]
#        scripts/fuzz.sh replay
# HARNESS is one of input_file (the script reader), data_file, expression,
# model_statement and parameter_statement, or all (the default), which runs
# each in turn for an equal share of SECONDS.
# Installs clang and its libFuzzer runtime when missing, builds the harnesses
# in build-fuzz/, runs each on a working copy of fuzz/corpus/<harness> and
# saves every failing input under fuzz/crashes/<harness>/, where the ordinary
# test suite replays it. Exits non-zero when a failure was found. A script may
# ask for a million names in one range, which takes seconds under the
# sanitizers, hence the long per-input timeout of the script reader. An input
# that makes the engine hold more than 1 GB, or ask for 512 MB at once, is a
# finding like a crash.
# `replay` (the test suite's smoke run) builds every harness and runs each
# once on every saved input, its seeds and its failures; it fails when a
# harness does not build or an input fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: scripts/fuzz.sh SECONDS [JOBS] [HARNESS] | scripts/fuzz.sh replay"
seconds="${1:?$usage}"
jobs="${2:-1}"
which="${3:-all}"
replay=0
if [[ "$seconds" == replay ]]; then
  (($# == 1)) || { echo "$usage" >&2; exit 2; }
  replay=1 seconds=0 jobs=1
fi
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[0-9]+$ ]] || { echo "SECONDS and JOBS are whole numbers" >&2; exit 2; }

all=(input_file data_file expression model_statement parameter_statement)
if [[ "$which" == all ]]; then
  harnesses=("${all[@]}")
else
  [[ " ${all[*]} " == *" $which "* ]] || { echo "HARNESS is all or one of: ${all[*]}" >&2; exit 2; }
  harnesses=("$which")
fi
share=$((seconds / ${#harnesses[@]}))
((replay || share > 0)) || { echo "SECONDS gives no harness a second" >&2; exit 2; }

# clang and its libFuzzer runtime come with the other dependencies.
bash "$root/scripts/install-deps.sh"

# Only the engine library and the harnesses; VELTO_FUZZ_JOBS sets the build's
# parallelism (4 by default).
build="$root/build-fuzz"
# -O1 and line tables: libFuzzer's usual flags, a quicker build than -O2 -g
# with the same stack traces of a finding.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DVELTO_FUZZ=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCHMARKS=OFF -DVELTO_BUILD_STUDIO=OFF > /dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzz"); done
cmake --build "$build" --parallel "${VELTO_FUZZ_JOBS:-4}" --target "${targets[@]}"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1
memory=(-rss_limit_mb=1024 -malloc_limit_mb=512)
timeout_of() { if [[ "$1" == input_file ]]; then echo 60; else echo 10; fi; }

if ((replay)); then
  status=0
  for h in "${harnesses[@]}"; do
    # An empty or missing folder adds nothing (a fuzz run makes every one).
    inputs=()
    shopt -s nullglob
    for folder in corpus crashes; do inputs+=("$root/fuzz/$folder/$h"/*); done
    shopt -u nullglob
    ((${#inputs[@]})) || { echo "fuzz replay: $h has no saved input" >&2; status=1; continue; }
    started=$SECONDS
    log="$build/logs/$h/replay.log"
    mkdir -p "$(dirname "$log")"
    # Given files, libFuzzer runs each once and stops at the first failure.
    if (cd "$(dirname "$log")" && "$build/fuzz/${h}_fuzz" "${memory[@]}" -timeout="$(timeout_of "$h")" \
          "${inputs[@]}") > "$log" 2>&1; then
      echo "fuzz replay: $h, ${#inputs[@]} saved inputs in $((SECONDS - started))s: passed"
    else
      status=1
      tail -n 40 "$log" >&2
      echo "fuzz replay: $h FAILED (the whole log: $log)" >&2
    fi
  done
  exit "$status"
fi

parallel=()
if ((jobs > 1)); then parallel=(-jobs="$jobs" -workers="$jobs"); fi

status=0
summary=()
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  crashes="$root/fuzz/crashes/$h"
  logs="$build/logs/$h"  # the per-job logs (fuzz-N.log) of this harness
  mkdir -p "$corpus" "$crashes" "$logs"
  rm -f "$logs"/fuzz-*.log "$logs/fuzz.log"
  cp -n "$root/fuzz/corpus/$h"/* "$corpus"/ 2>/dev/null || true
  started=$SECONDS
  touch "$logs/started"
  set +e
  (
    cd "$logs"
    nice -n "${VELTO_FUZZ_NICE:-0}" "$build/fuzz/${h}_fuzz" "$corpus" \
      -dict="$root/fuzz/$h.dict" \
      -max_total_time="$share" "${parallel[@]}" \
      -max_len=4096 "${memory[@]}" -timeout="$(timeout_of "$h")" -report_slow_units=120 \
      -artifact_prefix="$crashes/" -print_final_stats=1
  ) 2>&1 | tee "$logs/fuzz.log"
  run=${PIPESTATUS[0]}
  set -e
  ((run == 0)) || status=$run
  # Every job prints its executed inputs in its final statistics, in its own
  # log when there are several.
  job_logs=("$logs"/fuzz-*.log)
  [[ -e "${job_logs[0]}" ]] || job_logs=("$logs/fuzz.log")
  inputs=$(awk '/stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${job_logs[@]}")
  found=$(find "$crashes" -type f -newer "$logs/started" | wc -l)
  summary+=("fuzz: $h ran $((SECONDS - started))s of ${share}s with ${jobs} job(s), ${inputs} inputs, exit ${run}; new saved inputs: ${found} (in fuzz/crashes/$h)")
done
printf '%s\n' "${summary[@]}"
exit "$status"
