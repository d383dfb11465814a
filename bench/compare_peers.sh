#!/usr/bin/env bash
# The engine beside JAGS on the same models, data and priors: workload A
# (tests/data/workload_a.csv, y ~ x1 + x2 with a random intercept) and the
# examples of each family (first: normal with a random intercept; binary:
# logit; ordinal: probit with thresholds; count: negative binomial; nominal:
# multinomial logit). One chain each, both programs pinned to the same core
# (taskset), the same burn-in (JAGS: half adaptation, half update) and the
# same number of kept draws. For each it prints the smallest effective sample
# size over the model's parameters per second of run time, both computed by
# coda's effectiveSize (bench/compare_peers.R), and the engine's figure over
# JAGS's. The engine's time is its whole run (reading the data included);
# JAGS's runs from compiling the model to the last draw, without R's start.
#
# Installs Debian's jags, r-cran-rjags and r-cran-coda by apt when they are
# missing (sudo when not root). Not run by CI.
# Usage: bash bench/compare_peers.sh [build folder, default build] [core, default the last]
#   ITERATIONS=n in the environment sets the kept draws (default 10000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
core="${2:-$(($(nproc) - 1))}"
iterations="${ITERATIONS:-10000}"
velto="$build/engine/velto"
[[ -x "$velto" ]] || { echo "no engine at $velto; build Release first" >&2; exit 1; }

if ! command -v jags > /dev/null || ! Rscript -e 'library(rjags); library(coda)' > /dev/null 2>&1; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends jags r-cran-rjags r-cran-coda
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/*.dat "$work/"
cp "$root/tests/data/workload_a.csv" "$work/a.csv"
helper="$root/bench/compare_peers.R"

# workload NAME DATA BURN SCRIPT-BODY: the engine's script of the workload
# (one chain, the kept draws saved) and JAGS's run of the same model.
compare() {
  local name=$1 data=$2 burn=$3 body=$4
  cat > "$work/$name.imp" <<SCRIPT
DATA: $data;
$body
SEED: 90291;
CHAINS: 1;
BURN: $burn;
ITERATIONS: $iterations;
SAVE: iterations = ${name}_draws.csv;
SCRIPT
  local start end seconds ess jags
  start=$(date +%s%N)
  if ! taskset -c "$core" "$velto" "$work/$name.imp" < /dev/null > "$work/$name.out" 2>&1; then
    echo "velto failed on $name:" >&2
    tail -20 "$work/$name.out" >&2
    exit 1
  fi
  end=$(date +%s%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  ess=$(Rscript "$helper" ess "$work/${name}_draws.csv")
  jags=$(taskset -c "$core" Rscript "$helper" jags "$name" "$work/$data" "$burn" "$iterations" 90291 2>/dev/null)
  awk -v n="$name" -v t="$seconds" -v e="$ess" -v j="$jags" 'BEGIN {
    split(e, a, " "); split(j, b, " ");
    v = a[1] / t; p = b[2] / b[1];
    printf "%-8s velto %8.1f ESS/s (min ESS %6.0f in %7.2f s)   JAGS %8.1f ESS/s (min ESS %6.0f of %s in %7.2f s)   ratio %6.1f\n",
           n, v, a[1], t, p, b[2], b[3], b[1], v / p }'
}

echo "velto $(git -C "$root" rev-parse --short HEAD), $(jags < /dev/null 2>/dev/null | head -1 | sed 's/^Welcome to //; s/ on .*//'), core $core, $iterations kept draws, $(date -u +%F)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

compare a a.csv 1000 "VARIABLES: cluster y x1 x2 x1m;
CLUSTERID: cluster;
MISSING: -999;
FIXED: x1 x2;
MODEL: y ~ x1 x2 | 1;"
compare first first.dat 1000 "VARIABLES: school ses female math;
CLUSTERID: school;
MISSING: -999;
FIXED: ses female;
MODEL: math ~ ses female | 1;"
compare binary binary.dat 2000 "VARIABLES: x b;
MISSING: -999;
ORDINAL: b;
FIXED: x;
MODEL: logit(b) ~ x;"
compare ordinal ordinal.dat 2000 "VARIABLES: x o;
MISSING: -999;
ORDINAL: o;
FIXED: x;
MODEL: o ~ x;"
compare count count.dat 2000 "VARIABLES: x c;
COUNT: c;
FIXED: x;
MODEL: c ~ x;"
compare nominal nominal.dat 2000 "VARIABLES: x n;
NOMINAL: n;
FIXED: x;
MODEL: n ~ x;"

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
