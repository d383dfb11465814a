#!/usr/bin/env bash
# Mixing and cost of the threshold step, end to end with built engines
# (Release): effective draws per draw of every threshold (N_Eff in the
# printed table over the saved draws of one chain, median of five seeds;
# target 30% each) of
#   - a random-intercept ordinal probit outcome with 4 and with 6 categories,
#   - an incomplete ordinal predictor of 10 categories,
# (data of make_threshold_fixtures.cpp), the cost of an iteration of each
# (the difference of a long and a short run over the difference of their
# iteration counts, median of three pairs), and whether an incomplete
# predictor of 40 categories passes tuning at BURN 1000, and the min-ESS/s
# of examples/ordinal.imp. With a second
# engine (the build before) every figure is given for both, from the same run.
# Usage: bash bench/models/ordinal/threshold_mixing.sh [build] [build before]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
new="${1:-$root/build}/engine/velto"
old="${2:+$2/engine/velto}"
[[ -x "$new" ]] || { echo "no engine at $new; build Release first" >&2; exit 1; }
[[ -z "$old" || -x "$old" ]] || { echo "no engine at $old" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 "$root/bench/models/ordinal/make_threshold_fixtures.cpp" -o "$work/make"
for k in 4 6; do "$work/make" outcome $k > "$work/outcome$k.dat"; done
for k in 10 40; do "$work/make" predictor $k > "$work/predictor$k.dat"; done

# script NAME DATA MODEL SEED BURN ITERATIONS
script() {
  local model="MODEL: o ~ x | 1;"
  [[ $3 == predictor* ]] && model="MODEL: y ~ o x | 1;"
  cat > "$work/$1.imp" <<SCRIPT
DATA: $2.dat;
VARIABLES: cluster x o y;
CLUSTERID: cluster;
MISSING: -999;
ORDINAL: o;
$model
SEED: $4;
CHAINS: 1;
BURN: $5;
ITERATIONS: $6;
SCRIPT
}

# run ENGINE SCRIPT: the output into out.txt; wall seconds on stdout.
run() {
  local start end
  start=$(date +%s%N)
  if ! (cd "$work" && "$1" "$2.imp" < /dev/null > "$work/out.txt" 2>&1); then
    echo "FAILED"
    return 0
  fi
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The lowest N_Eff over the threshold rows ("Tau k") of the last run, over n.
threshold_share() {
  # The fixed first threshold's N_Eff is not a number; it is skipped.
  awk -v n="$1" '$1 == "Tau" && $NF ~ /^[0-9.]+$/ { v = $NF + 0; if (!seen || v < m) m = v; seen = 1 }
    END { if (!seen) print "none"; else printf "%.4f\n", m / n }' "$work/out.txt"
}

measure() {  # ENGINE LABEL FIXTURE
  local engine=$1 label=$2 fixture=$3 seeds=(90291 1234 5678 4242 777) shares=() times=()
  for s in "${seeds[@]}"; do
    script mix "$fixture" "$fixture" "$s" 1000 5000
    local t
    t=$(run "$engine" mix)
    [[ $t == FAILED ]] && { echo "$label $fixture: run failed: $(grep -m1 ERROR "$work/out.txt")"; return; }
    shares+=("$(threshold_share 5000)")
  done
  script short "$fixture" "$fixture" 90291 500 1000
  script long "$fixture" "$fixture" 90291 500 6000
  for r in 1 2 3; do
    local a b
    a=$(run "$engine" short)
    b=$(run "$engine" long)
    times+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", (b - a) * 1000 / 5000 }')")
  done
  printf '%s %s: slowest threshold N_Eff per draw %s (seeds: %s), %s ms per iteration\n' \
    "$label" "$fixture" "$(printf '%s\n' "${shares[@]}" | median)" "${shares[*]}" \
    "$(printf '%s\n' "${times[@]}" | median)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for fixture in outcome4 outcome6 predictor10; do
  measure "$new" new "$fixture"
  [[ -n "$old" ]] && measure "$old" before "$fixture"
done
for engine in "$new" ${old:+"$old"}; do
  script tune predictor40 predictor40 90291 1000 2000
  t=$(run "$engine" tune)
  if [[ $t == FAILED ]]; then
    echo "$engine predictor40, BURN 1000: $(grep -m1 ERROR "$work/out.txt")"
  else
    echo "$engine predictor40, BURN 1000: passes tuning; slowest threshold N_Eff per draw $(threshold_share 2000)"
  fi
done
# The ordinal example: the lowest N_Eff of the report's parameter rows over
# the run's wall seconds (min-ESS/s), median of three runs, the engines
# alternating.
cp "$root/examples/ordinal.imp" "$root/examples/ordinal.dat" "$work/"
min_ess() {
  awk '$1 != "Chain" && NF >= 8 && $NF ~ /^[0-9.]+$/ && $(NF - 6) ~ /^-?[0-9.]+$/ {
         v = $NF + 0; if (!seen || v < m) m = v; seen = 1 }
       END { print seen ? m : 0 }' "$work/out.txt"
}
declare -A rates
for r in 1 2 3; do
  for engine in "$new" ${old:+"$old"}; do
    t=$(run "$engine" ordinal)
    [[ $t == FAILED ]] && { echo "$engine ordinal.imp: run failed"; continue; }
    rates[$engine]+="$(awk -v e="$(min_ess)" -v t="$t" 'BEGIN { printf "%.1f", e / t }') "
  done
done
for engine in "$new" ${old:+"$old"}; do
  echo "$engine examples/ordinal.imp: min-ESS/s $(printf '%s\n' ${rates[$engine]} | median) (runs: ${rates[$engine]})"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
