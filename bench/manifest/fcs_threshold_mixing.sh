#!/usr/bin/env bash
# Mixing and cost of the ordinal variable of examples/fcs.imp (attitude, four
# categories) under the fully conditional engine, end to end with built
# engines (Release), at the example's own BURN and ITERATIONS:
#   - per seed (the example's and five more), the highest split-chain PSR at
#     the end of the burn-in over the ordinal variable's thresholds and over
#     all of its parameters, its thresholds' N_Eff per saved draw and the
#     lowest over all of its parameters;
#   - the CPU seconds of a run (user + system, median of three) and of an
#     iteration (a run of 8,000 draws less one of 2,000, over 6,000 and the two
#     chains; median of three), alternating the engines, and their ratios.
# With a second engine (the build before) every figure is given for both,
# from the same run.
# Usage: bash bench/manifest/fcs_threshold_mixing.sh [build] [build before]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
new="$(cd "${1:-$root/build}" && pwd)/engine/velto"
old="${2:+$(cd "$2" && pwd)/engine/velto}"
[[ -x "$new" ]] || { echo "no engine at $new; build Release first" >&2; exit 1; }
[[ -z "$old" || -x "$old" ]] || { echo "no engine at $old" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/fcs.dat" "$work/"
# The ordinal variable's parameters in the report's order: 12 ... 25, its
# thresholds 24 and 25 (the first is fixed at 0).
first=12 last=25 tau_first=24
saved=$(awk -F'[: ;]+' '$1 == "ITERATIONS" { print $2 }' "$root/examples/fcs.imp")

script() {  # SEED
  sed -e "s/^SEED: .*/SEED: $1;/" -e 's/^SAVE: \(.*\);/SAVE: \1; psr = psr.csv;/' \
    "$root/examples/fcs.imp" > "$work/run.imp"
}

run() {  # ENGINE: CPU seconds on stdout, the report in out.txt
  local TIMEFORMAT='%U %S' t
  t=$( { time (cd "$work" && "$1" run.imp < /dev/null > out.txt 2>&1) ; } 2>&1 ) ||
    { echo FAILED; return 0; }
  awk '{ printf "%.3f\n", $1 + $2 }' <<< "$t"
}

mixing() {  # LABEL: one line of figures for the last run
  local psr
  psr=$(tail -n 1 "$work/psr.csv" | tr ',' '\n' | awk -v a="$first" -v b="$last" -v t="$tau_first" '
    NR >= a && NR <= b && $1 != "nan" { if ($1 > all) all = $1; if (NR >= t && $1 > tau) tau = $1 }
    END { printf "PSR thresholds %.3f, all %.3f", tau, all }')
  local neff
  neff=$(awk -v n="$saved" '/^Missing variable: / { inside = ($3 == "attitude") }
    inside && $1 == "Tau" && $NF ~ /^[0-9.]+$/ { printf " %.3f", $NF / n }' "$work/out.txt")
  local slowest
  slowest=$(awk -v n="$saved" '/^Missing variable: / { inside = ($3 == "attitude") }
    inside && NF >= 8 && $NF ~ /^[0-9.]+$/ { v = $NF / n; if (min == "" || v < min) { min = v; at = substr($0, 3, 34); sub(/ +$/, "", at) } }
    END { printf "%.3f (%s)", min, at }' "$work/out.txt")
  echo "$1: $psr; N_Eff per draw of the thresholds:$neff; of the slowest parameter $slowest"
}

echo "load: $(uptime)"
for seed in 90291 1234 5678 4242 777 31337; do
  script "$seed"
  for engine in "$new" ${old:+"$old"}; do
    label=new; [[ "$engine" == "$new" ]] || label=before
    t=$(run "$engine")
    [[ $t == FAILED ]] && { echo "$label seed $seed: run failed"; continue; }
    mixing "$label seed $seed"
  done
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
run_new=() run_old=() step_new=() step_old=()
for r in 1 2 3; do
  for engine in "$new" ${old:+"$old"}; do
    script 90291
    a=$(run "$engine")
    sed -i 's/^ITERATIONS: .*/ITERATIONS: 8000;/' "$work/run.imp"
    b=$(run "$engine")
    step=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", (b - a) * 1000 / 6000 / 2 }')
    if [[ "$engine" == "$new" ]]; then run_new+=("$a"); step_new+=("$step")
    else run_old+=("$a"); step_old+=("$step"); fi
  done
done
echo "CPU seconds of a run, median of three: new $(median "${run_new[@]}")"
echo "CPU milliseconds of an iteration of one chain, median of three: new $(median "${step_new[@]}")"
if [[ -n "$old" ]]; then
  echo "  before: run $(median "${run_old[@]}"), iteration $(median "${step_old[@]}");" \
    "ratios $(ratio "$(median "${run_new[@]}")" "$(median "${run_old[@]}")")," \
    "$(ratio "$(median "${step_new[@]}")" "$(median "${step_old[@]}")")"
fi
echo "load: $(uptime)"
