#!/usr/bin/env bash
# End-to-end speed of whole analyses with the built engine (Release), each
# figure the median of five runs:
#   1. workload A (tests/data/workload_a.csv: y ~ x1 + x2 with a random
#      intercept, 100 clusters x 20 records, about 20% of y missing), one
#      chain: the cost of one iteration, as the difference of a long and a
#      short run divided by the difference of their iteration counts, so that
#      reading the data, building the models and the burn-in drop out
#      (target 0.05 ms);
#   2. workload A with the default two chains, and with four, each chain
#      10,000 draws: effective draws per second of the slowest parameter, its
#      N_Eff in the saved estimates table over the run's wall time (target
#      2,800); the chains run in parallel, so this figure needs idle cores;
#   3. the same model on 2,000 clusters x 50 records (bench/make_workload_a_large.cpp),
#      one chain, per-iteration cost as in 1 (target 5 ms);
#   4. the shipped examples examples/first.imp and examples/fcs.imp (fully
#      conditional: continuous, ordinal and nominal variables), whole runs
#      (target 1 s each);
#   5. mixing: effective draws per draw (N_Eff in the printed table over the
#      sampling draws of both chains) of the coefficients that share a random
#      effect's predictor: the intercept of workload A (target 50%), the
#      intercept and school-level slope of a three-level fixture and the
#      intercept and fixed slope of a random-slope fixture
#      (bench/make_mixing_fixtures.cpp; targets 30%); median of five seeds;
#   6. the fully conditional road beside its model-based baseline in the same
#      run, one chain, per-iteration cost as in 1: workload A under noclmean
#      (FCS: y x1 x2) against the workload A model (target 1.5x), the same on
#      2,000 x 50 (target 1.5x), workload A with x1m incomplete under manifest
#      (FCS: y x1m x2) against MODEL: y ~ x1m x2 | 1; x1m ~ x2 | 1; (target
#      2x), and workload A under noclmean with two chains of 10,000 draws as
#      in 2 (target 2,800 effective draws per second).
# Usage: bash bench/run_analysis_bench.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
velto="$build/engine/velto"
[[ -x "$velto" ]] || { echo "no engine at $velto; build Release first" >&2; exit 1; }
runs=5
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

c++ -O2 -std=c++17 "$root/bench/make_workload_a_large.cpp" -o "$work/make_large"
"$work/make_large" > "$work/large.csv"
c++ -O2 -std=c++17 "$root/bench/make_mixing_fixtures.cpp" -o "$work/make_mixing"
"$work/make_mixing" three > "$work/three.csv"
"$work/make_mixing" slope > "$work/slope.csv"
cp "$root/tests/data/workload_a.csv" "$work/a.csv"
mkdir "$work/example"
cp "$root"/examples/* "$work/example/"

# script NAME DATA VARIABLES CHAINS BURN ITERATIONS [SAVE entries]
script() {
  cat > "$work/$1.imp" <<SCRIPT
DATA: $2;
VARIABLES: $3;
CLUSTERID: cluster;
MISSING: -999;
FIXED: x1 x2;
MODEL: y ~ x1 x2 | 1;
SEED: 90291;
CHAINS: $4;
BURN: $5;
ITERATIONS: $6;
${7:+SAVE: $7;}
SCRIPT
}

# Wall time of one run of the script, in seconds.
seconds() {
  local start end
  start=$(date +%s%N)
  if ! "$velto" "$1" < /dev/null > "$work/out.txt" 2>&1; then
    echo "velto failed on $1:" >&2
    tail -20 "$work/out.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Median of the per-iteration cost in ms: five pairs of a short and a long run.
per_iteration() {
  local short=$1 long=$2 n_short=$3 n_long=$4
  for ((r = 0; r < runs; ++r)); do
    local a b
    a=$(seconds "$work/$short.imp")
    b=$(seconds "$work/$long.imp")
    awk -v a="$a" -v b="$b" -v n="$((n_long - n_short))" 'BEGIN { printf "%.6f\n", (b - a) * 1000 / n }'
  done | median
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

a_vars="cluster y x1 x2 x1m"
script a_short a.csv "$a_vars" 1 500 1000
script a_long a.csv "$a_vars" 1 500 21000
echo "workload A, one chain: $(per_iteration a_short a_long 1000 21000) ms per iteration (target 0.05)"

# Effective draws per second of the slowest parameter: its N_Eff in the saved
# estimates table over the run's wall time; chains of 10,000 sampling draws.
effective_rate() {
  local chains=$1
  script "a_neff$chains" a.csv "$a_vars" "$chains" 1000 "$((chains * 10000))" "estimates = est.csv"
  for ((r = 0; r < runs; ++r)); do
    local t
    t=$(seconds "$work/a_neff$chains.imp")
    awk -F, -v t="$t" '
      NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "N_Eff") c = i; next }
      c && (min == "" || $c + 0 < min) { min = $c + 0 }
      END { if (!c) { print "no N_Eff column" > "/dev/stderr"; exit 1 }
            printf "%.1f %.1f %.3f\n", min / t, min, t }' "$work/est.csv"
  done | sort -g | awk -v k="$chains" '{ v[NR] = $0 } END { split(v[int((NR + 1) / 2)], m, " ");
    printf "workload A, %d chains of 10,000: %.0f effective draws per second of the slowest parameter (N_Eff %.0f in %.2f s; target 2,800)\n", k, m[1], m[2], m[3] }'
}
effective_rate 2
effective_rate 4

script l_short large.csv "cluster y x1 x2" 1 100 100
script l_long large.csv "cluster y x1 x2" 1 100 600
echo "workload A large (2,000 x 50), one chain: $(per_iteration l_short l_long 100 600) ms per iteration (target 5)"

example=$(for ((r = 0; r < runs; ++r)); do seconds "$work/example/first.imp"; done | median)
echo "shipped example: ${example} s (target 1)"
fcs=$(for ((r = 0; r < runs; ++r)); do seconds "$work/example/fcs.imp"; done | median)
echo "shipped fully conditional example: ${fcs} s (target 1)"

# mixing NAME COEFFICIENTS...: the script $work/NAME.imp run with five seeds;
# per coefficient the median share of effective draws.
mixing() {
  local name=$1
  shift
  for ((r = 0; r < runs; ++r)); do
    sed "s/^SEED: .*/SEED: $((90291 + r));/" "$work/$name.imp" > "$work/${name}_seed.imp"
    "$velto" "$work/${name}_seed.imp" < /dev/null > "$work/out.txt" 2>&1 ||
      { echo "velto failed on $name" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
    awk '/Summaries based on/ { n = $4 } /^Coefficients:/ { c = 1; next } c && NF == 0 { c = 0 }
         c { printf "%s %.4f\n", $1, $NF / n }' "$work/out.txt"
  done > "$work/shares.txt"
  for coefficient in "$@"; do
    printf "%s: %s %s effective draws per draw\n" "$name" "$coefficient" \
      "$(awk -v k="$coefficient" '$1 == k { print $2 }' "$work/shares.txt" | median)"
  done
}
cat > "$work/mix_a.imp" <<SCRIPT
DATA: a.csv;
VARIABLES: $a_vars;
CLUSTERID: cluster;
MISSING: -999;
FIXED: x1 x2;
MODEL: y ~ x1 x2 | 1;
SEED: 90291;
BURN: 1000;
ITERATIONS: 20000;
SCRIPT
cat > "$work/mix_three.imp" <<SCRIPT
DATA: three.csv;
VARIABLES: school class y x w;
CLUSTERID: school class;
FIXED: x w;
MODEL: y ~ x w;
SEED: 90291;
BURN: 1000;
ITERATIONS: 10000;
SCRIPT
cat > "$work/mix_slope.imp" <<SCRIPT
DATA: slope.csv;
VARIABLES: cluster y x;
CLUSTERID: cluster;
FIXED: x;
MODEL: y ~ x | x;
SEED: 90291;
BURN: 1000;
ITERATIONS: 10000;
SCRIPT
mixing mix_a Intercept
mixing mix_three Intercept w
mixing mix_slope Intercept x

# fcs NAME DATA VARIABLES FCS-LIST FRAMEWORK CHAINS BURN ITERATIONS [SAVE entries]
fcs() {
  cat > "$work/$1.imp" <<SCRIPT
DATA: $2;
VARIABLES: $3;
CLUSTERID: cluster;
MISSING: -999;
FCS: $4;
OPTIONS: $5;
SEED: 90291;
CHAINS: $6;
BURN: $7;
ITERATIONS: $8;
${9:+SAVE: $9;}
SCRIPT
}
# ratio FCS-MS BASELINE-MS: the first over the second.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

fcs f_short a.csv "$a_vars" "y x1 x2" noclmean 1 500 1000
fcs f_long a.csv "$a_vars" "y x1 x2" noclmean 1 500 21000
base=$(per_iteration a_short a_long 1000 21000)
road=$(per_iteration f_short f_long 1000 21000)
echo "workload A under noclmean, one chain: $road ms per iteration against $base ms for the model ($(ratio "$road" "$base")x; target 1.5x)"

fcs fl_short large.csv "cluster y x1 x2" "y x1 x2" noclmean 1 100 100
fcs fl_long large.csv "cluster y x1 x2" "y x1 x2" noclmean 1 100 600
base=$(per_iteration l_short l_long 100 600)
road=$(per_iteration fl_short fl_long 100 600)
echo "workload A large under noclmean, one chain: $road ms per iteration against $base ms for the model ($(ratio "$road" "$base")x; target 1.5x)"

for length in short:1000 long:21000; do
  cat > "$work/m_${length%%:*}.imp" <<SCRIPT
DATA: a.csv;
VARIABLES: $a_vars;
CLUSTERID: cluster;
MISSING: -999;
FIXED: x2;
MODEL: y ~ x1m x2 | 1; x1m ~ x2 | 1;
SEED: 90291;
CHAINS: 1;
BURN: 500;
ITERATIONS: ${length##*:};
SCRIPT
done
fcs fm_short a.csv "$a_vars" "y x1m x2" manifest 1 500 1000
fcs fm_long a.csv "$a_vars" "y x1m x2" manifest 1 500 21000
base=$(per_iteration m_short m_long 1000 21000)
road=$(per_iteration fm_short fm_long 1000 21000)
echo "workload A with x1m under manifest, one chain: $road ms per iteration against $base ms for the two models ($(ratio "$road" "$base")x; target 2x)"

fcs a_neff_fcs a.csv "$a_vars" "y x1 x2" noclmean 2 1000 20000 "estimates = est.csv"
for ((r = 0; r < runs; ++r)); do
  t=$(seconds "$work/a_neff_fcs.imp")
  awk -F, -v t="$t" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "N_Eff") c = i; next }
    c && (min == "" || $c + 0 < min) { min = $c + 0 }
    END { printf "%.1f %.1f %.3f\n", min / t, min, t }' "$work/est.csv"
done | sort -g | awk '{ v[NR] = $0 } END { split(v[int((NR + 1) / 2)], m, " ");
  printf "workload A under noclmean, 2 chains of 10,000: %.0f effective draws per second of the slowest parameter (N_Eff %.0f in %.2f s; target 2,800)\n", m[1], m[2], m[3] }'

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
