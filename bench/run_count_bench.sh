#!/usr/bin/env bash
# The count model's mixing and cost, two engines side by side in one run
# (the build before a change and the build after), each figure the median of
# five runs, the two engines' runs taken in turn:
#   1. effective draws per draw of the dispersion (its N_Eff in the printed
#      table over the sampling draws of both chains) of a random-intercept
#      count model, y ~ x | 1, 100 clusters x 20 records with mean counts 2
#      and 20 (bench/make_count_fixtures.cpp), five seeds;
#   2. the cost of one iteration of the same models, one chain, as the
#      difference of a long and a short run over the difference of their
#      iteration counts;
#   3. examples/count.imp as shipped: the smallest N_Eff of its printed
#      tables over the run's wall time (effective draws per second).
# Usage: bash bench/run_count_bench.sh BEFORE-BUILD AFTER-BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[[ $# -eq 2 ]] || { echo "usage: $0 BEFORE-BUILD AFTER-BUILD" >&2; exit 1; }
engines=("$(cd "$1" && pwd)/engine/velto" "$(cd "$2" && pwd)/engine/velto")
names=(before after)
for e in "${engines[@]}"; do [[ -x "$e" ]] || { echo "no engine at $e" >&2; exit 1; }; done
runs=5
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

c++ -O2 -std=c++17 "$root/bench/make_count_fixtures.cpp" -o "$work/make_count"
for mean in 2 20; do "$work/make_count" "$mean" > "$work/count$mean.csv"; done
mkdir "$work/example"
cp "$root"/examples/count.imp "$root"/examples/count.dat "$work/example/"

# script NAME MEAN CHAINS BURN ITERATIONS SEED
script() {
  cat > "$work/$1.imp" <<SCRIPT
DATA: count$2.csv;
VARIABLES: cluster y x;
CLUSTERID: cluster;
COUNT: y;
FIXED: x;
MODEL: y ~ x | 1;
SEED: $6;
CHAINS: $3;
BURN: $4;
ITERATIONS: $5;
SCRIPT
}

# run ENGINE SCRIPT: the report into $work/out.txt, the wall time in seconds.
run() {
  local start end
  start=$(date +%s%N)
  if ! "$1" "$2" < /dev/null > "$work/out.txt" 2>&1; then
    echo "velto failed on $2:" >&2
    tail -20 "$work/out.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

for mean in 2 20; do
  for ((r = 0; r < runs; ++r)); do
    script "mix$mean" "$mean" 2 1000 10000 "$((90291 + r))"
    for k in 0 1; do
      run "${engines[$k]}" "$work/mix$mean.imp" > /dev/null
      awk -v k="${names[$k]}" '/Summaries based on/ { n = $4 }
        /Dispersion Parameter/ && !done { printf "%s %.4f\n", k, $NF / n; done = 1 }' "$work/out.txt"
    done
  done > "$work/shares.txt"
  for k in 0 1; do
    echo "mean counts $mean: dispersion $(awk -v k="${names[$k]}" '$1 == k { print $2 }' "$work/shares.txt" | median) effective draws per draw (${names[$k]})"
  done

  script "short$mean" "$mean" 1 200 500 90291
  script "long$mean" "$mean" 1 200 5500 90291
  for k in 0 1; do
    for ((r = 0; r < runs; ++r)); do
      a=$(run "${engines[$k]}" "$work/short$mean.imp")
      b=$(run "${engines[$k]}" "$work/long$mean.imp")
      awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", (b - a) * 1000 / 5000 }'
    done | median > "$work/cost$k.txt"
  done
  for k in 0 1; do
    echo "mean counts $mean: $(cat "$work/cost$k.txt") ms per iteration (${names[$k]})"
  done
done

for k in 0 1; do
  for ((r = 0; r < runs; ++r)); do
    t=$(cd "$work/example" && run "${engines[$k]}" count.imp)
    awk -v t="$t" '/N_Eff/ { c = 1; next } c && NF > 2 && $NF ~ /^[0-9.]+$/ && (min == "" || $NF + 0 < min) { min = $NF + 0 }
      END { printf "%.1f %.0f %.3f\n", min / t, min, t }' "$work/out.txt"
  done | sort -g | awk -v k="${names[$k]}" '{ v[NR] = $0 } END { split(v[int((NR + 1) / 2)], m, " ");
    printf "examples/count.imp: %.0f effective draws per second of the slowest parameter (N_Eff %.0f in %.2f s; %s)\n", m[1], m[2], m[3], k }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
