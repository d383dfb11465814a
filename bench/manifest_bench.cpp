// The set-up of the fully conditional engine on the records of the sampler
// construction (timed beside it), and its moves of columns between levels
// beside cluster means that regroup the rows on every call.
#include <benchmark/benchmark.h>

#include <armadillo>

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
#include "manifest/nominal_setup.hpp"
#include "mcmc_records.hpp"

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

}  // namespace

BENCHMARK(BM_McmcConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestMoveColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggregateMnFiveColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManifestUpdateMeans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggregateMnTwoLevels)->Unit(benchmark::kMicrosecond);
