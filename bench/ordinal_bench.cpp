// The ordinal model's latent draw and the threshold move over 2,000 units of
// four categories, against the bare truncated-normal draws they are made of
// (`Random::trNormT` / `trNormM`, as many as the units) timed in the same
// run. Heap allocations per call are counted: those of operator new and the
// aligned blocks of Armadillo's matrices.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/models/ordinal.hpp"

#include "aligned_allocation_counter.hpp"

#include "../tests/sem/framework/cluster_fixtures.hpp"
#include "../tests/sem/framework/fakes.hpp"

namespace {

using namespace velto;
using index_column = sem::estimator::index_column;

constexpr arma::uword units = 2000;

/// y* = 0.5 + 0.8 x + e cut at 0, 0.6 and 1.4 into four categories.
struct workload {
  sem_test::FakeEstimator owner{20261, 1};
  sem_test::level_tables tables{arma::Mat<double>(units, 0)};
  arma::Mat<double> data;
  arma::Col<double> eta;
  std::shared_ptr<sem::Ordinal> model;

  workload() : data(units, 2), eta(units) {
    Random g(7, 1);
    for (arma::uword i = 0; i < units; ++i) {
      data(i, 0) = 1.0;
      eta[i] = 0.5 + 0.8 * g.rnorm();
      const double y = eta[i] + g.rnorm();
      data(i, 1) = 1.0 + (y > 0.0) + (y > 0.6) + (y > 1.4);
    }
    static const int priors[2] = {2, 2};
    model = std::make_shared<sem::Ordinal>(
        &owner, index_column{}, arma::Col<double>(data.col(1)), 1u, index_column{0},
        std::vector<sem::estimator::compute>{}, std::vector<index_column>{},
        std::vector<std::vector<sem::estimator::compute>>{}, std::vector<index_column>{}, 0u, 0u,
        tables.view(0), priors, true, true, std::vector<unsigned>{});
  }
};

void report_allocations(benchmark::State& state, const allocation_marks& before) {
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before.news) / n);
  state.counters["arma_allocs_per_call"] =
      benchmark::Counter(static_cast<double>(aligned_allocations.load() - before.aligned) / n);
}

void BM_OrdinalDrawLatent(benchmark::State& state) {
  workload w;
  w.model->drawLatent(w.eta);
  const allocation_marks before;
  for (auto _ : state) {
    w.model->drawLatent(w.eta);
    benchmark::DoNotOptimize(w.model->latent_values.memptr());
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(units));
}
BENCHMARK(BM_OrdinalDrawLatent);

// The baseline: one truncated draw per unit of the same categories, in a
// plain loop over a precomputed list of bounds.
void BM_TruncatedDraws(benchmark::State& state) {
  workload w;
  const arma::Col<double>& t = w.model->thresholds;
  const arma::uword T = t.n_elem;
  std::vector<arma::uword> category(units);
  for (arma::uword k = 0; k <= T; ++k)
    for (const auto i : w.model->category_rows[k]) category[i] = k;
  Random& rng = w.owner.generator;
  std::vector<double> y(units);
  for (auto _ : state) {
    for (arma::uword i = 0; i < units; ++i) {
      double x = w.eta[i];
      const arma::uword k = category[i];
      if (k == 0) {
        rng.trNormT(x, t[0], 1.0, true);
      } else if (k == T) {
        rng.trNormT(x, t[T - 1], 1.0, false);
      } else {
        rng.trNormM(x, t[k - 1], t[k], 1.0);
      }
      y[i] = x;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(units));
}
BENCHMARK(BM_TruncatedDraws);

void BM_ThresholdMove(benchmark::State& state) {
  workload w;
  const arma::Col<double>& t = w.model->thresholds;
  arma::Col<arma::uword> category(units);
  for (arma::uword k = 0; k <= t.n_elem; ++k)
    for (const auto i : w.model->category_rows[k]) category[i] = k;
  arma::Col<double> thresholds = t, proposal(t.n_elem);
  const double step = std::sqrt(5.8 / static_cast<double>(units));
  Random& rng = w.owner.generator;
  const allocation_marks before;
  long accepted = 0;
  for (auto _ : state) {
    accepted += sem::threshold_move::move(rng, thresholds, proposal, step, category, w.eta, 1.0);
  }
  report_allocations(state, before);
  state.counters["acceptance"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(units));
}
BENCHMARK(BM_ThresholdMove);

}  // namespace
