// Levels and missing-data patterns of a two-level data set of 100,000 records
// in 2,000 clusters (ten columns, some of them incomplete).
#include "core/levels.hpp"
#include "core/patterns.hpp"

#include <benchmark/benchmark.h>

#include <armadillo>

#include <cmath>
#include <limits>

namespace {

constexpr arma::uword n_records = 100000;
constexpr arma::uword n_clusters = 2000;

arma::Mat<double> make_data() {
  arma::arma_rng::set_seed(7);
  arma::Mat<double> d(n_records, 10);
  // Clusters in shuffled row order, so grouping cannot rely on sorted input.
  const arma::uvec order = arma::randperm(n_records);
  const arma::Col<double> cluster_value = arma::randn(n_clusters);
  for (arma::uword i = 0; i < n_records; ++i) {
    // The order is a permutation, so every row is filled once, while i % n_clusters deals the
    // clusters out in turn: i = 0 and i = 2000 both give cluster 0, and each cluster gets 50
    // records.
    const arma::uword r = order[i];
    const arma::uword c = i % n_clusters;
    d(r, 0) = static_cast<double>(c);              // identifier
    d(r, 1) = cluster_value[c];                    // cluster level
    // Integer division puts clusters 0 to 19 in district 0 and 1980 to 1999 in district 99, so
    // each cluster lies within one district.
    d(r, 2) = static_cast<double>(c / 20);         // higher identifier: 100 districts
  }
  // This has to come before the NaN assignments, which it would otherwise overwrite in columns 4
  // to 6.
  d.cols(3, 9).randn();
  const double na = std::numeric_limits<double>::quiet_NaN();
  // The steps 13, 29 and 31 share no factor, so the gaps overlap in all eight combinations: row 0
  // lacks all three columns, row 377 = 13 * 29 lacks 4 and 5, row 1 lacks none.
  for (arma::uword r = 0; r < n_records; r += 13) d(r, 4) = na;
  for (arma::uword r = 0; r < n_records; r += 29) d(r, 5) = na;
  for (arma::uword r = 0; r < n_records; r += 31) d(r, 6) = na;
  return d;
}

void BM_DetermineNLevels(benchmark::State& state) {
  const arma::Mat<double> d = make_data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velto::determineNLevels(d, {0}));
  }
}
BENCHMARK(BM_DetermineNLevels)->Unit(benchmark::kMillisecond);

void BM_DetermineNLevelsThreeLevels(benchmark::State& state) {
  const arma::Mat<double> d = make_data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velto::determineNLevels(d, {0, 2}));
  }
}
BENCHMARK(BM_DetermineNLevelsThreeLevels)->Unit(benchmark::kMillisecond);

void BM_Patterns(benchmark::State& state) {
  const arma::Mat<double> d = make_data();
  for (auto _ : state) {
    velto::patterns p(d);
    benchmark::DoNotOptimize(p.table.size());
  }
}
BENCHMARK(BM_Patterns)->Unit(benchmark::kMillisecond);

void BM_LevelsMissingAndPatterns(benchmark::State& state) {
  const arma::Mat<double> d = make_data();
  for (auto _ : state) {
    // All three run on the same matrix in one iteration, so the time can be set against
    // BM_DetermineNLevels and BM_Patterns.
    benchmark::DoNotOptimize(velto::determineMissing(d));
    benchmark::DoNotOptimize(velto::determineNLevels(d, {0}));
    velto::patterns p(d);
    benchmark::DoNotOptimize(p.table.size());
  }
}
BENCHMARK(BM_LevelsMissingAndPatterns)->Unit(benchmark::kMillisecond);

}  // namespace
