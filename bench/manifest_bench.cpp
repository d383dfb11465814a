// The set-up of the fully conditional engine on the records of the sampler
// construction (timed beside it), and its moves of columns between levels
// beside cluster means that regroup the rows on every call.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <cmath>
#include <vector>

#include "evaluate/cluster_statistics.hpp"
#include "manifest/check_mns.hpp"
#include "manifest/cluster_means.hpp"
#include "manifest/cluster_rows.hpp"
#include "manifest/convert_id.hpp"
#include "manifest/data.hpp"
#include "manifest/find_level.hpp"
#include "manifest/find_missi.hpp"
#include "manifest/level_screening.hpp"
#include "manifest/mi.hpp"
#include "manifest/nominal_setup.hpp"
#include "sem/framework/nom_max.hpp"
#include "aligned_allocation_counter.hpp"
#include "mcmc_records.hpp"
#include "normal_workload.hpp"

namespace {

using arma::uword;
using velto_bench::BM_McmcConstruction;
namespace manifest = velto::manifest;

// Identifiers innermost first (school, district); the ten covariates.
const arma::Col<uword> id_cols = {1, 0};
const arma::Col<uword> var_cols = arma::regspace<arma::Col<uword>>(2, 11);

const velto_bench::mcmc_records& records() {
  static const velto_bench::mcmc_records r;
  return r;
}

arma::mat working(const arma::mat& data) {
  return arma::join_rows(arma::vec(data.n_rows, arma::fill::ones), data.cols(var_cols));
}

void BM_ManifestSetUp(benchmark::State& state) {
  const arma::mat& data = records().data;
  const arma::Col<int> types(var_cols.n_elem, arma::fill::zeros);
  for (auto _ : state) {
    const arma::mat ids = data.cols(id_cols);
    const auto clusterRows = manifest::clusterRowSets(ids);
    const manifest::NominalCoding coding = manifest::nominalSetup(data, types);
    const arma::mat Y = working(data);
    const int nLevels = static_cast<int>(id_cols.n_elem) + 1;
    const arma::Col<int> levelOf = manifest::findLevel(Y, clusterRows, nLevels);
    const manifest::Missingness miss = manifest::findMissi(Y);
    manifest::LevelScreening s = manifest::screenLevels(Y, levelOf, clusterRows, 0.01);
    manifest::checkMns(Y, miss.missCols, miss.missRows, levelOf, clusterRows, s.iccKeep,
                       s.levelUse);
    const manifest::Data dataStore(Y, clusterRows);
    for (int u = 0; u < nLevels; ++u)
      benchmark::DoNotOptimize(manifest::convertID(u, ids, clusterRows, nLevels).n_elem);
    manifest::ClusterMeans means = manifest::clusterMeanMatrix(Y, levelOf, clusterRows);
    const manifest::Data meansStore(std::move(means.means), clusterRows);
    benchmark::DoNotOptimize(coding.allNomCols.n_elem);
    benchmark::DoNotOptimize(dataStore.higher.size() + meansStore.higher.size());
  }
}

// Five columns up to level 2 and back down.
void BM_ManifestMoveColumns(benchmark::State& state) {
  const arma::mat& data = records().data;
  manifest::Data store(working(data), manifest::clusterRowSets(data.cols(id_cols)));
  store.misVarsUp({1, 2, 3, 4, 5}, 0);
  store.misVarsDown({1, 2, 3, 4, 5}, 0);
  for (auto _ : state) {
    store.convUpLvlCol(0);
    store.convDownLvlCol(0);
    benchmark::DoNotOptimize(store.level1.memptr());
  }
}

void BM_AggregateMnFiveColumns(benchmark::State& state) {
  const arma::mat& data = records().data;
  const arma::mat Y = working(data);
  const arma::vec school = data.col(1);
  for (auto _ : state) {
    for (uword c = 1; c <= 5; ++c) benchmark::DoNotOptimize(velto::evaluate::aggregate_mn(Y.col(c), school).memptr());
  }
}

// One variable's means at levels 2 and 3 from the records.
void BM_ManifestUpdateMeans(benchmark::State& state) {
  const arma::mat& data = records().data;
  const arma::mat Y = working(data);
  const auto clusterRows = manifest::clusterRowSets(data.cols(id_cols));
  const arma::Col<uword> cols = {1};
  for (auto _ : state) benchmark::DoNotOptimize(manifest::levelMeans(Y, cols, clusterRows).memptr());
}

void BM_AggregateMnTwoLevels(benchmark::State& state) {
  const arma::mat& data = records().data;
  const arma::mat Y = working(data);
  const arma::vec school = data.col(1);
  const arma::vec district = data.col(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(velto::evaluate::aggregate_mn(Y.col(1), school).memptr());
    benchmark::DoNotOptimize(velto::evaluate::aggregate_mn(Y.col(1), district).memptr());
  }
}

// One iteration of the engine and its parameter column on workload A
// (`noclmean`, y incomplete, x1 and x2 complete) beside the normal model's
// sweep of the same workload.
void BM_NormalDraw(benchmark::State& state) {
  velto::bench::normal_workload w(static_cast<unsigned>(state.range(0)),
                                  static_cast<unsigned>(state.range(1)), 0.2);
  auto model = w.outcome_model();
  time_model_draws(state, *model, w.data, model->beta.memptr());
}

void time_iterations(benchmark::State& state, manifest::MI& mi, const arma::uword& rows) {
  mi.impute();
  const allocation_marks before;
  for (auto _ : state) {
    mi.impute();
    benchmark::DoNotOptimize(mi.getParams().memptr());
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows));
}

void BM_ManifestIterateWorkloadA(benchmark::State& state) {
  using W = velto::bench::normal_workload;
  W w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), 0.2);
  arma::mat data = w.data.cols(arma::uvec{W::cluster, W::y, W::x1, W::x2});
  for (const auto r : w.missing) data(r, 1) = arma::datum::nan;
  const int priors[2] = {2, 2};
  manifest::MI mi(data, velto::Random(3, 1), {0}, {1, 2, 3}, arma::Col<int>(3, arma::fill::zeros),
                  0, priors, false, false, 0.01);
  time_iterations(state, mi, data.n_rows);
}

// 100,000 records in 2,000 clusters: four incomplete record-level columns
// with cluster effects, one incomplete level-2 column, two complete
// predictors; range(0) = 1 under MICE.
arma::mat large_records() {
  const arma::uword n = 100000, J = 2000;
  arma::arma_rng::set_seed(41);
  arma::mat d(n, 8);
  const arma::vec u = arma::randn(J);
  const arma::vec w = arma::randn(J);
  const arma::uvec order = arma::randperm(n);
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword r = order[i], j = i % J;
    d(r, 0) = static_cast<double>(j);
    d(r, 5) = w[j];
    d(r, 6) = arma::randn();
    d(r, 7) = arma::randn() + 0.5 * u[j];
    for (arma::uword k = 1; k <= 4; ++k)
      d(r, k) = 0.3 * d(r, 6) + 0.2 * w[j] + u[j] + arma::randn();
  }
  for (arma::uword k = 1; k <= 4; ++k)
    for (arma::uword r = k; r < n; r += 7 + k) d(r, k) = arma::datum::nan;
  for (arma::uword j = 0; j < n; ++j)
    if (static_cast<arma::uword>(d(j, 0)) % 9 == 4) d(j, 5) = arma::datum::nan;
  return d;
}

void BM_ManifestIterateLarge(benchmark::State& state) {
  const arma::mat d = large_records();
  const int priors[2] = {2, 2};
  manifest::MI mi(d, velto::Random(3, 1), {0}, arma::regspace<arma::uvec>(1, 7),
                  arma::Col<int>(7, arma::fill::zeros), 0, priors, false, state.range(0) == 1, 0.01);
  time_iterations(state, mi, d.n_rows);
}

// The baseline: X'X and its inverse for the five designs of that engine
// (four at the records, one over the clusters), each of the intercept and
// the six other columns.
void BM_FiveDesignCrossProducts(benchmark::State& state) {
  arma::mat d = large_records();
  d.replace(arma::datum::nan, 0.0);
  arma::mat records = d;
  records.col(0).ones();
  std::vector<arma::mat> designs;
  for (arma::uword k = 1; k <= 4; ++k) {
    designs.push_back(records);
    designs.back().shed_col(k);
  }
  designs.push_back(records.rows(0, 1999));
  designs.back().shed_col(5);
  for (auto _ : state) {
    for (const arma::mat& X : designs) {
      const arma::mat inverse = arma::inv(arma::mat(X.t() * X));
      benchmark::DoNotOptimize(inverse.memptr());
    }
  }
}

// 100,000 records in 2,000 clusters, three complete predictors and one
// incomplete categorical variable (20% missing) from a probit with a cluster
// intercept: five ordered categories, or four nominal ones as three dummy
// columns. Columns: identifier, the predictors, then the variable.
arma::mat categorical_records(const bool& nominal) {
  const arma::uword n = 100000, J = 2000;
  arma::arma_rng::set_seed(43);
  const arma::uword D = nominal ? 3 : 1;
  arma::mat d(n, 4 + (nominal ? 1 + D : 1));
  const arma::vec u = 0.5 * arma::randn(J);
  for (arma::uword r = 0; r < n; ++r) {
    const arma::uword j = r % J;
    d(r, 0) = static_cast<double>(j);
    for (arma::uword k = 1; k <= 3; ++k) d(r, k) = arma::randn();
    const double eta = 0.3 * d(r, 1) - 0.2 * d(r, 2) + 0.1 * d(r, 3) + u[j];
    const bool missing = arma::randu() < 0.2;
    if (!nominal) {
      const double z = eta + arma::randn();
      d(r, 4) = z < -0.8 ? 1 : z < -0.2 ? 2 : z < 0.3 ? 3 : z < 0.9 ? 4 : 5;
      if (missing) d(r, 4) = arma::datum::nan;
      continue;
    }
    arma::mat latent(1, D);
    for (arma::uword c = 0; c < D; ++c) latent(0, c) = eta - 0.2 * c + arma::randn();
    const arma::uword code = velto::sem::nomMax(latent)[0];
    d(r, 4) = static_cast<double>(code);
    for (arma::uword c = 0; c < D; ++c) d(r, 5 + c) = code == c + 1 ? 1.0 : 0.0;
    if (missing) d.submat(arma::uvec{r}, arma::regspace<arma::uvec>(4, 4 + D)).fill(arma::datum::nan);
  }
  return d;
}

// One pass of the ordinal sampler (`Level::oneRep`, five categories).
void BM_ManifestOrdinalPass(benchmark::State& state) {
  const arma::mat d = categorical_records(false);
  const int priors[2] = {2, 2};
  manifest::MI mi(d, velto::Random(3, 1), {0}, {1, 2, 3, 4}, arma::Col<int>{0, 0, 0, 1}, 0, priors,
                  false, false, 0.01);
  time_iterations(state, mi, d.n_rows);
}

// The baseline: as many truncated draws of `Random` as that pass makes (one
// per observed record, in its category's interval).
void BM_OrdinalTruncatedDraws(benchmark::State& state) {
  const arma::mat d = categorical_records(false);
  const arma::vec y = d.col(4);
  const double bounds[6] = {-arma::datum::inf, 0.0, 0.6, 1.1, 1.7, arma::datum::inf};
  velto::Random rng(3, 1);
  for (auto _ : state) {
    double sum = 0.0;
    for (arma::uword r = 0; r < y.n_elem; ++r) {
      if (!std::isfinite(y[r])) continue;
      const int k = static_cast<int>(y[r]) - 1;
      double x = 0.3 * d(r, 1);
      if (k == 0) rng.trNormT(x, bounds[1], 1.0, true);
      else if (k == 4) rng.trNormT(x, bounds[4], 1.0, false);
      else rng.trNormM(x, bounds[k], bounds[k + 1], 1.0);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(y.n_elem));
}

// One pass of the nominal sampler (four categories, three dummy columns).
void BM_ManifestNominalPass(benchmark::State& state) {
  const arma::mat d = categorical_records(true);
  const int priors[2] = {2, 2};
  manifest::MI mi(d, velto::Random(3, 1), {0}, {1, 2, 3, 5, 6, 7}, arma::Col<int>{0, 0, 0, 7, 7, 7},
                  0, priors, false, false, 0.01);
  time_iterations(state, mi, d.n_rows);
}

// The baseline: D x n one-sided truncated draws of `Random`.
void BM_NominalOneSidedDraws(benchmark::State& state) {
  const arma::mat d = categorical_records(true);
  velto::Random rng(3, 1);
  for (auto _ : state) {
    double sum = 0.0;
    for (arma::uword r = 0; r < d.n_rows; ++r)
      for (arma::uword c = 0; c < 3; ++c)
        sum += rng.trNorm(0.3 * d(r, 1), 0.0, 1.0, d(r, 5 + c) != 1.0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(d.n_rows));
}

}  // namespace

BENCHMARK(BM_McmcConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestMoveColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggregateMnFiveColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManifestUpdateMeans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggregateMnTwoLevels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManifestIterateWorkloadA)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManifestIterateLarge)->ArgName("mice")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDesignCrossProducts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestOrdinalPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinalTruncatedDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestNominalPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NominalOneSidedDraws)->Unit(benchmark::kMillisecond);
