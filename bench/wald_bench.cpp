// Wald tests with 3 contrasts on the draws of 1,000 parameters over 20,000
// stored iterations: on the joined draws matrix, and through `results` from
// 4 chains of 5,000 iterations (which joins them first).
#include <benchmark/benchmark.h>

#include <vector>

#include "model/constraint.hpp"
#include "model/parameter.hpp"
#include "model/waldtest.hpp"
#include "results/summary.hpp"
#include "results/wald_test.hpp"

namespace {

constexpr arma::uword parameters = 1000;
constexpr arma::uword iterations = 20000;
constexpr arma::uword chain_count = 4;

const velto::Summary& draws_summary() {
  static const velto::Summary summary = [] {
    arma::arma_rng::set_seed(11);
    velto::Summary s;
    s.n_iter = iterations / chain_count;
    for (arma::uword k = 0; k < chain_count; ++k)
      s.push_back(arma::randn(parameters, iterations / chain_count));
    return s;
  }();
  return summary;
}

const arma::Mat<double>& joined() {
  static const arma::Mat<double> draws = [] {
    arma::Mat<double> d;
    for (const arma::Mat<double>& chain : draws_summary().chains) d = arma::join_rows(d, chain);
    return d;
  }();
  return draws;
}

// One parameter fixed at 0.1, one at 0 and one equality, spread over the rows.
velto::model::waldtest three_contrasts() {
  velto::model::waldtest test;
  velto::model::constraint fixed_a, fixed_b, equal;
  fixed_a.lhsIndex = 17;
  fixed_a.rhs = velto::model::parameter(0.1);
  fixed_b.lhsIndex = 503;
  fixed_b.rhs = velto::model::parameter(0.0);
  equal.lhsIndex = 250;
  equal.rhsIndex = 998;
  test.constraints = {fixed_a, fixed_b, equal};
  return test;
}

void BM_WaldOnJoinedDraws(benchmark::State& state) {
  const arma::Mat<double>& draws = joined();
  const velto::model::waldtest test = three_contrasts();
  for (auto _ : state) {
    velto::sem::WaldTest wald(test, draws);
    benchmark::DoNotOptimize(wald.statistic);
  }
}
BENCHMARK(BM_WaldOnJoinedDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WaldResultsFromChains(benchmark::State& state) {
  const velto::Summary& s = draws_summary();
  const std::vector<velto::model::waldtest> tests = {three_contrasts()};
  for (auto _ : state) benchmark::DoNotOptimize(velto::sem::WaldTest::results(tests, s));
}
BENCHMARK(BM_WaldResultsFromChains)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
