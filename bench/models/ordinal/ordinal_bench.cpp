// The ordinal model's latent draw and the threshold move over 2,000 units of
// four categories, against the bare truncated-normal draws they are made of
// (`Random::trNormT` / `trNormM`, as many as the units) timed in the same
// run. Heap allocations per call are counted: those of operator new and the
// aligned blocks of Armadillo's matrices. Then whole sweeps of the model on
// the normal model's random-intercept workloads, against the normal draw.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"
#include "sem/models/ordinal/ordinal_weighted.hpp"

#include "aligned_allocation_counter.hpp"
#include "normal_workload.hpp"

#include "../../../tests/sem/framework/cluster_fixtures.hpp"
#include "../../../tests/sem/framework/fakes.hpp"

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
  arma::Col<double> thresholds = t;
  sem::threshold_move::Langevin langevin;
  langevin.start(thresholds, false);
  sem::threshold_move::Units view;
  view.category = &category;
  view.eta = &w.eta;
  Random& rng = w.owner.generator;
  double shift = 0.0;
  langevin.move(rng, 1.0, thresholds, view, shift);  // takes the curvature
  const allocation_marks before;
  long accepted = 0;
  for (auto _ : state) accepted += langevin.move(rng, 1.0, thresholds, view, shift);
  report_allocations(state, before);
  state.counters["acceptance"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(units));
}
BENCHMARK(BM_ThresholdMove);

// One sweep of the ordinal model y ~ 1 + x1 + x2 + (1 | cluster) on the
// normal model's workloads (100 x 20 and 2,000 x 50 rows, 20% of y missing),
// y cut into categories, against one draw of the normal model of y on the
// same workload in the same run.
void BM_NormalWorkloadDraw(benchmark::State& state) {
  bench::normal_workload w(static_cast<unsigned>(state.range(0)),
                           static_cast<unsigned>(state.range(1)), 0.2);
  auto model = w.outcome_model();
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_NormalWorkloadDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

/// How other models read y*: not at all, through the conjugate solver, or
/// through the Metropolis draws.
enum class latent_road { none, solver, metropolis };

/// The threshold move's acceptance rate over every draw so far.
void report_threshold_rate(benchmark::State& state, const sem::tune_obj& record) {
  state.counters["thresh_accept"] = benchmark::Counter(
      record.total > 0 ? static_cast<double>(record.accepted) / static_cast<double>(record.total)
                       : 0.0);
}

/// The workload's y cut at `cuts` into categories 1, 2, ...; its missing
/// values hold the first.
void cut_outcome(bench::normal_workload& w, const std::vector<double>& cuts) {
  using bench::normal_workload;
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    double k = 1.0;
    for (const double c : cuts) k += w.data(i, normal_workload::y) > c ? 1.0 : 0.0;
    w.data(i, normal_workload::y) = k;
  }
  for (const auto i : w.missing) w.data(i, normal_workload::y) = 1.0;
}

void run_ordinal_draw(benchmark::State& state, const std::vector<double>& cuts,
                      const latent_road road = latent_road::none, const bool weighted = false) {
  using bench::normal_workload;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  const unsigned latent = static_cast<unsigned>(w.data.n_cols);
  if (road != latent_road::none) w.data.insert_cols(latent, 1);
  cut_outcome(w, cuts);
  static const int priors[2] = {2, 2};
  // Sampling weights as the weighted normal model's benchmark draws them.
  const arma::uword n = w.data.n_rows;
  const arma::uword J = static_cast<arma::uword>(state.range(0));
  Random g(31, 3);
  const arma::Col<double> rows = 0.5 + g.runif(static_cast<int>(n));
  const arma::Col<double> clusters = 0.5 + g.runif(static_cast<int>(J));
  arma::Col<double> combined(n);
  for (arma::uword i = 0; i < n; ++i) combined[i] = rows[i] * clusters[i / (n / J)];
  sem::estimator::weight view;
  view.level_weights = {&rows, &clusters};
  view.combined = &combined;
  const index_column predictors{normal_workload::ones, normal_workload::x1, normal_workload::x2};
  const std::vector<index_column> random{index_column{normal_workload::ones}};
  std::shared_ptr<sem::Ordinal> model;
  if (weighted) {
    model = std::make_shared<sem::OrdinalWeighted>(
        &w.owner, w.missing, arma::Col<double>(w.data.col(normal_workload::y)),
        normal_workload::y, predictors, std::vector<sem::estimator::compute>{}, random,
        std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
        0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1}, view);
  } else {
    model = std::make_shared<sem::Ordinal>(
        &w.owner, w.missing, arma::Col<double>(w.data.col(normal_workload::y)),
        normal_workload::y, predictors, std::vector<sem::estimator::compute>{}, random,
        std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
        0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  }
  // z ~ 1 + y* + (1 | cluster) reads the latent column.
  std::shared_ptr<sem::Normal> reader;
  if (road != latent_road::none) {
    model->addIndicator(index_column{latent}, sem::estimator::indicator_missing);
    reader =
        w.model(normal_workload::z, index_column{normal_workload::ones, latent}, index_column{});
    reader->beta = {0.0, 0.4};
  }
  if (road == latent_road::solver) {
    auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(model->rng);
    solver->factors.push_back(
        model->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
    solver->factors.push_back(reader->distributionFunc(
        sem::plain_predictor, sem::autosolver::solution::constant(1, latent), 0));
    model->addDist(solver, sem::plain_predictor);
  } else if (road == latent_road::metropolis) {
    auto* list = new sem::estimator::likelihood;
    list->push_back(model->likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back(reader->likelihoodFunc(sem::estimator::likelihood_data));
    model->addLL(list, sem::estimator::likelihood_data);
  }
  // Past the start-up transient, so that the threshold move accepts at its
  // working rate.
  for (int r = 0; r < 200; ++r) model->draw(w.data);
  time_model_draws(state, *model, w.data, model->beta.memptr());
  report_threshold_rate(state, model->thresh_tune);
}

void BM_OrdinalDrawBinary(benchmark::State& state) { run_ordinal_draw(state, {1.0}); }
void BM_OrdinalDrawFourCategories(benchmark::State& state) {
  run_ordinal_draw(state, {0.3, 1.0, 1.7});
}
BENCHMARK(BM_OrdinalDrawBinary)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrdinalDrawFourCategories)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The binary sweep of the weighted probit model, weights drawn at random.
void BM_OrdinalWeightedDrawBinary(benchmark::State& state) {
  run_ordinal_draw(state, {1.0}, latent_road::none, true);
}
BENCHMARK(BM_OrdinalWeightedDrawBinary)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The four-category sweep of the location-scale ordinal model with the
// variance model var(y) ~ x1 as the outcome set builds it (its intercept held
// at 0, where the probit scale fixes it), whose step of the slope is part of
// the draw.
void BM_OrdinalScaleDrawFourCategories(benchmark::State& state) {
  using bench::normal_workload;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  cut_outcome(w, {0.3, 1.0, 1.7});
  static const int priors[2] = {2, 2};
  const index_column predictors{normal_workload::ones, normal_workload::x1, normal_workload::x2};
  auto model = std::make_shared<sem::OrdinalScale>(
      &w.owner, w.missing, arma::Col<double>(w.data.col(normal_workload::y)), normal_workload::y,
      predictors, std::vector<sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u, 0u,
      w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  sem::LogScale variance(&w.owner, index_column{normal_workload::ones, normal_workload::x1},
                         std::vector<sem::estimator::compute>{}, 0u, 0u, w.tables.view(1));
  variance.fit_to_data(w.data, 1.0);
  variance.addIndicator(index_column{1}, sem::estimator::indicator_coefficients);
  model->addLogScale(&variance);
  for (int r = 0; r < 200; ++r) model->draw(w.data);
  time_model_draws(state, *model, w.data, model->beta.memptr());
  report_threshold_rate(state, model->thresh_tune);
}
BENCHMARK(BM_OrdinalScaleDrawFourCategories)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The four-category sweep when a normal z ~ 1 + y* + (1 | cluster) reads y*:
// the latent values from the solver's conditional, or by Metropolis draws
// against z's likelihood.
void BM_OrdinalDrawLatentBySolver(benchmark::State& state) {
  run_ordinal_draw(state, {0.3, 1.0, 1.7}, latent_road::solver);
}
void BM_OrdinalDrawLatentByMetropolis(benchmark::State& state) {
  run_ordinal_draw(state, {0.3, 1.0, 1.7}, latent_road::metropolis);
}
BENCHMARK(BM_OrdinalDrawLatentBySolver)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrdinalDrawLatentByMetropolis)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
