// Construction of a chain sampler over the shared benchmark records.
#include <benchmark/benchmark.h>

#include "mcmc_records.hpp"

using velto_bench::BM_McmcConstruction;
BENCHMARK(BM_McmcConstruction)->Unit(benchmark::kMillisecond);
