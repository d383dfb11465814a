#!/usr/bin/env bash
# Fuzzes the script reader with libFuzzer for a bounded time.
# usage: scripts/fuzz.sh SECONDS [JOBS]
# Installs clang and its libFuzzer runtime when missing, builds the harness in
# build-fuzz/, runs it on a working copy of fuzz/corpus/input_file and saves
# every crashing input under fuzz/crashes/input_file/, where the ordinary test
# suite replays it. Exits non-zero when a crash was found. A script may ask
# for a million names in one range, which takes seconds under the sanitizers,
# hence the long per-input timeout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS [JOBS]}"
jobs="${2:-1}"
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[0-9]+$ ]] || { echo "SECONDS and JOBS are whole numbers" >&2; exit 2; }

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
cmake --build "$build" --parallel 4 --target input_file_fuzz

corpus="$build/corpus/input_file"
crashes="$root/fuzz/crashes/input_file"
mkdir -p "$corpus" "$crashes"
cp -n "$root"/fuzz/corpus/input_file/* "$corpus"/ 2>/dev/null || true

parallel=()
if ((jobs > 1)); then parallel=(-jobs="$jobs" -workers="$jobs"); fi

status=0
started=$SECONDS
cd "$build"  # the per-job logs (fuzz-N.log) stay in the build folder
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
  "$build/fuzz/input_file_fuzz" "$corpus" \
  -dict="$root/fuzz/input_file.dict" \
  -max_total_time="$seconds" "${parallel[@]}" \
  -max_len=4096 -rss_limit_mb=2048 -timeout=60 -report_slow_units=120 \
  -artifact_prefix="$crashes/" -print_final_stats=1 || status=$?

found=$(find "$crashes" -type f -newer "$build/fuzz/input_file_fuzz" | wc -l)
echo "fuzz: ran $((SECONDS - started))s of ${seconds}s with ${jobs} job(s), exit ${status}; new saved inputs: ${found} (in fuzz/crashes/input_file)"
exit "$status"
