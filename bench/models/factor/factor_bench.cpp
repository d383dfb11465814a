// One Gibbs step of a factor with a random intercept, f = u_j + e, read by
// four normal indicators y_k = 1 + lambda_k f + (1 | cluster) + e_k, on the
// normal model's workloads (100 clusters x 20 rows and 2,000 x 50), against
// the normal model's draw on the same workloads in the same run. The factor's
// column comes from the conjugate solver, by Metropolis steps or by
// elliptical slice sampling against the indicators' likelihood; the
// Yeo-Johnson wrapper of the factor takes the Metropolis road. Heap
// allocations per draw are counted: operator new and Armadillo's blocks.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/random.hpp"
#include "evaluate/parser.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/weights.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/factor/factor_weighted.hpp"
#include "sem/models/yjt/yjt.hpp"

#include "aligned_allocation_counter.hpp"
#include "normal_workload.hpp"

namespace {

using namespace velto;
using bench::normal_workload;
using index_column = sem::estimator::index_column;

void BM_NormalWorkloadDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_NormalWorkloadDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

enum class road { solver, metropolis, slice };

/// The factor (`sem::Factor`, or its weighted or location-scale kin), its
/// column after the workload's, and the four indicators' columns after it,
/// made from the factor's true values. The weighted factor takes row and
/// cluster weights uniform on 0.5 to 1.5 (combined = row x cluster weight) as
/// the weighted normal benchmark; the location-scale factor an intercept-only
/// variance model.
template <class Model = sem::Factor>
struct factor_workload {
  normal_workload w;
  unsigned f;
  arma::Col<double> row_weights, cluster_weights, combined_weights;
  sem::estimator::weight weights;
  std::unique_ptr<sem::LogScale> variance;
  std::shared_ptr<Model> factor;
  std::vector<std::shared_ptr<sem::Normal>> indicators;

  factor_workload(unsigned clusters, unsigned rows, const road& r)
      : w(clusters, rows, 0.0), f(static_cast<unsigned>(w.data.n_cols)) {
    const double lambda[] = {1.0, 0.8, 1.2, 0.6};
    w.data.insert_cols(f, 5);
    Random g(99, 3);
    const arma::Col<double> u = std::sqrt(0.3) * g.randn(static_cast<int>(clusters), 1);
    for (arma::uword i = 0; i < w.data.n_rows; ++i) {
      const double value = u[i / rows] + g.rnorm();
      w.data(i, f) = g.rnorm();  // the first latent draw
      for (unsigned k = 0; k < 4; ++k)
        w.data(i, f + 1 + k) = 1.0 + lambda[k] * value + g.rnorm();
    }
    static const int priors[2] = {2, 2};
    const auto make = [&](auto&&... extra) {
      return std::make_shared<Model>(
          &w.owner, f, index_column{normal_workload::ones}, std::vector<sem::estimator::compute>{},
          std::vector<index_column>{index_column{normal_workload::ones}},
          std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
          0u, w.tables.view(1), priors, true, false, std::vector<unsigned>{1}, extra...);
    };
    if constexpr (std::is_same_v<Model, sem::FactorWeighted>) {
      Random gw(31, 3);
      row_weights = 0.5 + gw.runif(static_cast<int>(w.data.n_rows));
      cluster_weights = 0.5 + gw.runif(static_cast<int>(clusters));
      combined_weights.set_size(w.data.n_rows);
      for (arma::uword i = 0; i < w.data.n_rows; ++i)
        combined_weights[i] = row_weights[i] * cluster_weights[i / rows];
      weights.level_weights = {&row_weights, &cluster_weights};
      weights.combined = &combined_weights;
      factor = make(weights);
    } else {
      factor = make();
    }
    if constexpr (std::is_same_v<Model, sem::FactorScale>) {
      variance = std::make_unique<sem::LogScale>(&w.owner, index_column{normal_workload::ones},
                                                 std::vector<sem::estimator::compute>{}, 0u, 0u,
                                                 w.tables.view(1));
      // As the model set starts it: its floor and steps fitted to the
      // factor's first draw; the burn-in tunes it as the set does.
      variance->fit_to_data(w.data, arma::var(w.data.col(f)));
      factor->addLogScale(variance.get());
    }
    factor->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
    for (unsigned k = 0; k < 4; ++k) {
      indicators.push_back(
          w.model(f + 1 + k, index_column{normal_workload::ones, f}, index_column{}));
      indicators.back()->beta = {1.0, lambda[k]};
    }
    if (r == road::solver) {
      auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(factor->rng);
      solver->factors.push_back(
          factor->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
      for (const auto& m : indicators)
        solver->factors.push_back(m->distributionFunc(
            sem::plain_predictor, sem::autosolver::solution::constant(1, f), 0));
      factor->addDist(solver, sem::plain_predictor);
    } else {
      auto* list = new sem::estimator::likelihood;
      list->push_back(factor->likelihoodFunc(sem::estimator::likelihood_data));
      for (const auto& m : indicators)
        list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
      factor->addLL(list, sem::estimator::likelihood_data);
    }
  }
};

/// Restores the run-wide sampler switch.
struct slice_switch {
  bool saved = sem::estimator::Outcome::ess_sampler;
  explicit slice_switch(bool on) { sem::estimator::Outcome::ess_sampler = on; }
  ~slice_switch() { sem::estimator::Outcome::ess_sampler = saved; }
};

void run_factor_draw(benchmark::State& state, const road& r) {
  slice_switch on(r == road::slice);
  factor_workload<> fw(static_cast<unsigned>(state.range(0)),
                       static_cast<unsigned>(state.range(1)), r);
  // Past the start-up transient, with the Metropolis step tuned.
  for (int t = 1; t <= 400; ++t) {
    fw.factor->draw(fw.w.data);
    if (t % 100 == 0) fw.factor->tune();
  }
  fw.factor->latent_tune.accepted = fw.factor->latent_tune.total = 0;
  time_model_draws(state, *fw.factor, fw.w.data, fw.factor->beta.memptr());
  const auto& t = fw.factor->latent_tune;
  state.counters["accept"] = benchmark::Counter(
      t.total > 0 ? static_cast<double>(t.accepted) / static_cast<double>(t.total) : 0.0);
}

void BM_FactorDrawBySolver(benchmark::State& state) { run_factor_draw(state, road::solver); }
void BM_FactorDrawByMetropolis(benchmark::State& state) {
  run_factor_draw(state, road::metropolis);
}
void BM_FactorDrawBySlice(benchmark::State& state) { run_factor_draw(state, road::slice); }
BENCHMARK(BM_FactorDrawBySolver)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FactorDrawByMetropolis)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FactorDrawBySlice)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The wrapper of yjt(f): the lambda step, then the factor's draw on the
// transformed column by the Metropolis road.
void BM_YjtFactorDraw(benchmark::State& state) {
  slice_switch off(false);
  factor_workload<> fw(static_cast<unsigned>(state.range(0)),
                       static_cast<unsigned>(state.range(1)), road::metropolis);
  auto wrapper =
      std::make_shared<sem::yjt<sem::Factor>>(&fw.w.owner, fw.w.tables.view(1), fw.factor);
  evaluate::pair transform;
  transform.forward = evaluate::opt_ast("yjt ( #DATA(0) , #VAR(0) )");
  transform.inverse = transform.forward->inverse();
  transform.identity = false;
  wrapper->addTransform(transform);
  for (int t = 1; t <= 400; ++t) {
    wrapper->draw(fw.w.data);
    if (t % 100 == 0) wrapper->tune();
  }
  time_model_draws(state, *wrapper, fw.w.data, fw.factor->beta.memptr());
  state.counters["lambda"] = wrapper->params().back();
}
BENCHMARK(BM_YjtFactorDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The weighted and location-scale factors on the solver road; the
// location-scale draw includes the variance model's Metropolis step, and its
// Yeo-Johnson wrapper adds the lambda step.
template <class Model>
void run_solver_draw(benchmark::State& state) {
  slice_switch off(false);
  factor_workload<Model> fw(static_cast<unsigned>(state.range(0)),
                            static_cast<unsigned>(state.range(1)), road::solver);
  for (int t = 1; t <= 400; ++t) {
    fw.factor->draw(fw.w.data);
    if (t % 100 == 0) {
      fw.factor->tune();
      if (fw.variance) fw.variance->tune();
    }
  }
  if (fw.variance) {
    sem::tune_obj& record = fw.variance->tunes.front().second;
    record.accepted = record.total = 0;
  }
  time_model_draws(state, *fw.factor, fw.w.data, fw.factor->beta.memptr());
  if (fw.variance) state.counters["acceptance"] = fw.variance->tunes.front().second.rate();
}

void BM_FactorWeightedDrawBySolver(benchmark::State& state) {
  run_solver_draw<sem::FactorWeighted>(state);
}
void BM_FactorScaleDrawBySolver(benchmark::State& state) {
  run_solver_draw<sem::FactorScale>(state);
}
BENCHMARK(BM_FactorWeightedDrawBySolver)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FactorScaleDrawBySolver)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

void BM_YjtFactorScaleDrawBySolver(benchmark::State& state) {
  slice_switch off(false);
  factor_workload<sem::FactorScale> fw(static_cast<unsigned>(state.range(0)),
                                       static_cast<unsigned>(state.range(1)), road::solver);
  auto wrapper = std::make_shared<sem::yjt<sem::FactorScale>>(&fw.w.owner, fw.w.tables.view(1),
                                                              fw.factor);
  evaluate::pair transform;
  transform.forward = evaluate::opt_ast("yjt ( #DATA(0) , #VAR(0) )");
  transform.inverse = transform.forward->inverse();
  transform.identity = false;
  wrapper->addTransform(transform);
  for (int t = 1; t <= 400; ++t) {
    wrapper->draw(fw.w.data);
    if (t % 100 == 0) {
      wrapper->tune();
      fw.variance->tune();
    }
  }
  sem::tune_obj& record = fw.variance->tunes.front().second;
  record.accepted = record.total = 0;
  time_model_draws(state, *wrapper, fw.w.data, fw.factor->beta.memptr());
  state.counters["acceptance"] = fw.variance->tunes.front().second.rate();
  state.counters["lambda"] = wrapper->params().back();
}
BENCHMARK(BM_YjtFactorScaleDrawBySolver)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
