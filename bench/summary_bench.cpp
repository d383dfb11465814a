// The summary table and the effective sample size of 200 parameters drawn by
// 4 chains of 10,000 iterations (AR(1) draws, phi = 0.5).
#include "results/summary.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr arma::uword parameters = 200;
constexpr arma::uword chain_count = 4;
constexpr arma::uword draws = 10000;

const velto::Summary& draws_summary() {
  static const velto::Summary summary = [] {
    arma::arma_rng::set_seed(5);
    velto::Summary s;
    s.n_iter = draws;
    for (arma::uword k = 0; k < chain_count; ++k) {
      arma::Mat<double> chain = arma::randn(parameters, draws);
      for (arma::uword t = 1; t < draws; ++t) chain.col(t) += 0.5 * chain.col(t - 1);
      s.push_back(chain);
    }
    return s;
  }();
  return summary;
}

// The default table without its N_Eff column.
void BM_DefaultTableWithoutNEff(benchmark::State& state) {
  const velto::Summary& s = draws_summary();
  using column = velto::Summary::column;
  velto::Summary::cols = {column::median, column::stddev, column::central95, column::chisq,
                          column::pvalue};
  for (auto _ : state) benchmark::DoNotOptimize(s.summary());
  state.SetItemsProcessed(state.iterations() * parameters);
}
BENCHMARK(BM_DefaultTableWithoutNEff)->Unit(benchmark::kMillisecond)->UseRealTime();

// N_Eff of every parameter; "per_parameter" is the time of one parameter.
void BM_NEff(benchmark::State& state) {
  const velto::Summary& s = draws_summary();
  for (auto _ : state) benchmark::DoNotOptimize(s.ess());
  state.counters["per_parameter"] = benchmark::Counter(
      static_cast<double>(parameters),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NEff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
