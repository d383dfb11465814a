// Starting values of a three-level model: 100,000 records in 2,000 level-2
// clusters within 100 level-3 clusters, rows in shuffled cluster order, 1 in
// 17 outcome values missing.
#include "sem/framework/starts.hpp"

#include "../tests/model/fixtures.hpp"
#include "../tests/sem/framework/cluster_fixtures.hpp"

#include <benchmark/benchmark.h>

#include <armadillo>

#include <limits>

namespace {

constexpr arma::uword n_records = 100000;
constexpr arma::uword n_level2 = 2000;
// Must divide n_level2 evenly: 2,000 / 20 gives level-3 indices 0 to 99, one for each of the 100
// effects drawn below. With 2,010 clusters there would still be 100 effects, but the last index
// would be 100, past the end.
constexpr arma::uword level2_per_level3 = 20;

struct design {
  velto::model_test::variables v = velto::model_test::three_level();
  arma::Mat<double> ids = arma::Mat<double>(n_records, 2);
  arma::Mat<double> data;

  design() {
    // Seeding comes before every draw, so each run times the same data; reordering the draws below
    // would change it.
    arma::arma_rng::set_seed(16);
    data.set_size(n_records, v.next_column);
    data.fill(std::numeric_limits<double>::quiet_NaN());
    const arma::uvec order = arma::randperm(n_records);
    const arma::vec level2_effect = arma::randn(n_level2);
    const arma::vec level3_effect = arma::randn(n_level2 / level2_per_level3);
    const arma::vec noise = arma::randn(n_records);
    const unsigned y = v["y"]->index;
    // Clusters follow i while the row is order[i], which scatters each cluster's 50 records over
    // the table. For i = 2045, c2 is 45 and c3 is 2.
    for (arma::uword i = 0; i < n_records; ++i) {
      const arma::uword r = order[i];
      const arma::uword c2 = i % n_level2;
      const arma::uword c3 = c2 / level2_per_level3;
      ids(r, 0) = static_cast<double>(c2);
      ids(r, 1) = static_cast<double>(c3);
      // Skipped rows (0, 17, 34 and so on) keep the NaN from the fill.
      if (r % 17 != 0) data(r, y) = level3_effect[c3] + level2_effect[c2] + noise[i];
    }
  }
};

void BM_GenerateStartsThreeLevels(benchmark::State& state) {
  design d;
  const velto::sem_test::level_tables tables(d.ids);
  const velto::sem::estimator::cluster view = tables.view(2);
  const velto::Model model("y ~ x | 1 x", d.v.list, &d.v.defines);
  for (auto _ : state) {
    arma::Col<double> starts = velto::sem::sem::generateStarts(model, d.data, view, 1.5, 2.0);
    benchmark::DoNotOptimize(starts.memptr());
  }
}
BENCHMARK(BM_GenerateStartsThreeLevels)->Unit(benchmark::kMillisecond);

}  // namespace
