#!/usr/bin/env bash
# Fuzzes the readers of user text with libFuzzer for a bounded time.
# usage: scripts/fuzz.sh SECONDS [JOBS] [HARNESS]
# HARNESS is one of input_file (the script reader), data_file, expression,
# model_statement and parameter_statement, or all (the default), which runs
# each in turn for an equal share of SECONDS.
# Installs clang and its libFuzzer runtime when missing, builds the harnesses
# in build-fuzz/, runs each on a working copy of fuzz/corpus/<harness> and
# saves every failing input under fuzz/crashes/<harness>/, where the ordinary
# test suite replays it. Exits non-zero when a failure was found. A script may
# ask for a million names in one range, which takes seconds under the
# sanitizers, hence the long per-input timeout of the script reader.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: scripts/fuzz.sh SECONDS [JOBS] [HARNESS]"
seconds="${1:?$usage}"
jobs="${2:-1}"
which="${3:-all}"
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[0-9]+$ ]] || { echo "SECONDS and JOBS are whole numbers" >&2; exit 2; }

all=(input_file data_file expression model_statement parameter_statement)
if [[ "$which" == all ]]; then
  harnesses=("${all[@]}")
else
  [[ " ${all[*]} " == *" $which "* ]] || { echo "HARNESS is all or one of: ${all[*]}" >&2; exit 2; }
  harnesses=("$which")
fi
share=$((seconds / ${#harnesses[@]}))
((share > 0)) || { echo "SECONDS gives no harness a second" >&2; exit 2; }

bash "$root/scripts/install-deps.sh"
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTO_FUZZ=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCHMARKS=OFF -DVELTO_BUILD_STUDIO=OFF > /dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzz"); done
cmake --build "$build" --parallel 4 --target "${targets[@]}"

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
  limit=10
  if [[ "$h" == input_file ]]; then limit=60; fi
  started=$SECONDS
  touch "$logs/started"
  set +e
  (
    cd "$logs"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
      "$build/fuzz/${h}_fuzz" "$corpus" \
      -dict="$root/fuzz/$h.dict" \
      -max_total_time="$share" "${parallel[@]}" \
      -max_len=4096 -rss_limit_mb=2048 -timeout="$limit" -report_slow_units=120 \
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
