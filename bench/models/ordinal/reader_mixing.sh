#!/usr/bin/env bash
# Mixing and cost of the threshold step where another model reads the latent
# responses and no solver gathers their conditional (`z ~ o.latent` with the
# solver switched off), end to end with built engines (Release): the slowest
# threshold's effective draws per draw (N_Eff in the printed table over the
# saved draws of one chain, median of five seeds) for an ordinal outcome of
# 4 and of 6 categories (data of make_reader_fixture.cpp), and the cost of an
# iteration (the difference of a long and a short run over the difference of
# their iteration counts, median of three pairs). With a second engine (the
# build before) every figure is given for both, the engines alternating run
# by run.
# Usage: bash bench/models/ordinal/reader_mixing.sh [build] [build before]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
new="${1:-$root/build}/engine/velto"
old="${2:+$2/engine/velto}"
[[ -x "$new" ]] || { echo "no engine at $new; build Release first" >&2; exit 1; }
[[ -z "$old" || -x "$old" ]] || { echo "no engine at $old" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 "$root/bench/models/ordinal/make_reader_fixture.cpp" -o "$work/make"
for k in 4 6; do "$work/make" $k > "$work/reader$k.dat"; done
engines=("$new")
[[ -n "$old" ]] && engines+=("$old")

# script NAME DATA SEED BURN ITERATIONS
script() {
  cat > "$work/$1.imp" <<SCRIPT
DATA: $2.dat;
VARIABLES: x o z;
MISSING: -999;
ORDINAL: o;
FIXED: x;
MODEL: o ~ x; z ~ o.latent;
SEED: $3;
CHAINS: 1;
BURN: $4;
ITERATIONS: $5;
DEBUG: use_autosolver = false;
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

# The lowest N_Eff over the threshold rows ("Tau k") of the last run, over n;
# the fixed first threshold's N_Eff is not a number and is skipped.
threshold_share() {
  awk -v n="$1" '$1 == "Tau" && $NF ~ /^[0-9.]+$/ { v = $NF + 0; if (!seen || v < m) m = v; seen = 1 }
    END { if (!seen) print "none"; else printf "%.4f\n", m / n }' "$work/out.txt"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for fixture in reader4 reader6; do
  declare -A shares=() times=()
  for s in 90291 1234 5678 4242 777; do
    script mix "$fixture" "$s" 1000 5000
    for e in "${engines[@]}"; do
      t=$(run "$e" mix)
      if [[ $t == FAILED ]]; then
        shares[$e]+="failed "
      else
        shares[$e]+="$(threshold_share 5000) "
      fi
    done
  done
  script short "$fixture" 90291 1000 1000
  script long "$fixture" 90291 1000 6000
  for r in 1 2 3; do
    for e in "${engines[@]}"; do
      a=$(run "$e" short)
      b=$(run "$e" long)
      times[$e]+="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f", (b - a) * 1000 / 5000 }') "
    done
  done
  for e in "${engines[@]}"; do
    printf '%s %s: slowest threshold N_Eff per draw %s (seeds: %s), %s ms per iteration (pairs: %s)\n' \
      "$e" "$fixture" "$(printf '%s\n' ${shares[$e]} | median)" "${shares[$e]% }" \
      "$(printf '%s\n' ${times[$e]} | median)" "${times[$e]% }"
  done
  unset shares times
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
