// The logit-link models on the normal model's random-intercept workloads:
// A-small (100 clusters x 20 rows) and A-large (2,000 x 50). Heap
// allocations through operator new are counted (should be zero).
#include <benchmark/benchmark.h>

#include <armadillo>

#include "core/random.hpp"
#include "sem/models/polya_gamma.hpp"

#include "allocation_counter.hpp"
#include "normal_workload.hpp"

namespace {

using velto::bench::normal_workload;

// One PG(1, eta) draw per row, in place over a column of linear predictors:
// the workload's y, 1 + 0.5 x1 - 0.3 x2 + u_j + e, as the linear predictors
// of a logistic model fitted to these rows would spread. The column is
// refilled from them before each pass (a copy, no allocation).
void BM_PolyaGammaDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.0);
  const arma::vec eta = w.data.col(normal_workload::y);
  arma::vec omega = eta;
  velto::Random rng(20261, 1);

  const long before = allocations.load();
  for (auto _ : state) {
    omega = eta;
    velto::sem::draw_polya_gamma(rng, omega);
    benchmark::DoNotOptimize(omega.memptr());
  }
  const double draws = static_cast<double>(state.iterations()) * static_cast<double>(eta.n_elem);
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["per_draw"] =
      benchmark::Counter(draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<long>(draws));
}
BENCHMARK(BM_PolyaGammaDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
