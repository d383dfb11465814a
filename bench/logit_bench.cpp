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

// PG(b, eta) per row, in place, with one shape for all rows from each range
// of `draw_polya_gamma`: the series (b = 0.4), sums of PG(1) draws (b = 3),
// the alternate sampler (b = 4.5) and the saddle-point approximation
// (b = 40). One workload, 100 x 20 rows.
void RunShapeDraw(benchmark::State& state, const double shape) {
  normal_workload w(100, 20, 0.0);
  const arma::vec eta = w.data.col(normal_workload::y);
  const arma::vec b(eta.n_elem, arma::fill::value(shape));
  arma::vec omega = eta;
  velto::Random rng(20262, 1);

  const long before = allocations.load();
  for (auto _ : state) {
    omega = eta;
    velto::sem::draw_polya_gamma(rng, b, omega);
    benchmark::DoNotOptimize(omega.memptr());
  }
  const double draws = static_cast<double>(state.iterations()) * static_cast<double>(eta.n_elem);
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["per_draw"] =
      benchmark::Counter(draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PolyaGammaShapeSeries(benchmark::State& state) { RunShapeDraw(state, 0.4); }
void BM_PolyaGammaShapeSumOfOnes(benchmark::State& state) { RunShapeDraw(state, 3.0); }
void BM_PolyaGammaShapeAlternate(benchmark::State& state) { RunShapeDraw(state, 4.5); }
void BM_PolyaGammaShapeSaddlePoint(benchmark::State& state) { RunShapeDraw(state, 40.0); }
BENCHMARK(BM_PolyaGammaShapeSeries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeSumOfOnes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeAlternate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeSaddlePoint)->Unit(benchmark::kMicrosecond);

}  // namespace
