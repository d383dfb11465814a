// One Gibbs sweep (`draw`) of the normal model on random-intercept workloads:
// A-small (100 clusters x 20 rows) and A-large (2,000 x 50), 20% of y
// missing. The heap allocations made by a draw after the first are counted
// (should be zero): those of operator new, and apart from them the
// aligned blocks through which Armadillo takes the memory of its matrices. With y a predictor of a second model, the missing values
// are drawn by random-walk Metropolis against both models' likelihoods.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sem/framework/codes.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/weights.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/normal/normal_hev.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/normal/normal_weighted.hpp"
#include "sem/models/yjt/yjt.hpp"
#include "evaluate/parser.hpp"

#include "aligned_allocation_counter.hpp"
#include "normal_workload.hpp"

namespace {

using velto::bench::normal_workload;

void BM_NormalDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_NormalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// z ~ 1 + y + x1 + (1 | cluster) reads y: the first model's data list holds
// its own term and the second model's.
void BM_NormalDrawMetropolisImputation(benchmark::State& state) {
  using velto::sem::estimator::likelihood_data;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  auto dependant = w.model(normal_workload::z,
                           {normal_workload::ones, normal_workload::y, normal_workload::x1}, {});
  model->addLL(new velto::sem::estimator::likelihood{model->likelihoodFunc(likelihood_data),
                                                     dependant->likelihoodFunc(likelihood_data)},
               likelihood_data);
  model->draw(w.data);
  dependant->draw(w.data);

  const allocation_marks before;
  for (auto _ : state) {
    model->draw(w.data);
    benchmark::DoNotOptimize(model->beta.memptr());
  }
  report_draw_allocations(state, before);
  state.counters["acceptance"] = model->impute_tune.rate();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalDrawMetropolisImputation)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Unit(benchmark::kMicrosecond);

// The normal model's share of a default sampling iteration with model fit
// on: the draw, the reported values, the conditional likelihood per
// top-level cluster, the marginal likelihood and the residuals for the
// residual correlations (part 0); parts 1-5 time each of them alone, on the
// state after one draw.
void BM_NormalIterationShare(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  model->draw(w.data);
  const long part = state.range(2);
  for (auto _ : state) {
    if (part == 0 || part == 1) model->draw(w.data);
    if (part == 0 || part == 2) benchmark::DoNotOptimize(model->params(w.data).memptr());
    if (part == 0 || part == 3) benchmark::DoNotOptimize(model->logLiklihood(w.data, 1).memptr());
    if (part == 0 || part == 4) {
      benchmark::DoNotOptimize(model->marginal_logLiklihood(w.data).memptr());
    }
    if (part == 0 || part == 5) benchmark::DoNotOptimize(model->compute_residual(w.data).memptr());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalIterationShare)
    ->ArgNames({"clusters", "rows", "part"})
    ->ArgsProduct({{100}, {20}, {0, 1, 2, 3, 4, 5}})
    ->ArgsProduct({{2000}, {50}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);

// Marginal log-likelihood of y ~ 1 + x1 + x2 + (1 + x1 | cluster), 20
// clusters of 500 rows.
void BM_NormalMarginalRandomSlope(benchmark::State& state) {
  using velto::bench::index_column;
  normal_workload w(20, 500, 0.0);
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::Normal>(
      &w.owner, index_column{}, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones, normal_workload::x1}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  model->beta = {1.0, 0.5, -0.3};
  model->level_covariances[0] = arma::Mat<double>{{0.3, 0.05}, {0.05, 0.1}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model->marginal_logLiklihood(w.data).memptr());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalMarginalRandomSlope)->Unit(benchmark::kMicrosecond);

// The weighted model on the same workloads, with row and cluster weights
// drawn at random (uniform on 0.5 to 1.5, combined = row x cluster weight),
// and the heterogeneous-variance model on the same clusters, with cluster
// variances spread about 1.
void BM_NormalWeightedDraw(benchmark::State& state) {
  using velto::bench::index_column;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  const arma::uword n = w.data.n_rows;
  const arma::uword J = static_cast<arma::uword>(state.range(0));
  velto::Random g(31, 3);
  const arma::Col<double> rows = 0.5 + g.runif(static_cast<int>(n));
  const arma::Col<double> clusters = 0.5 + g.runif(static_cast<int>(J));
  arma::Col<double> combined(n);
  for (arma::uword i = 0; i < n; ++i) combined[i] = rows[i] * clusters[i / (n / J)];
  velto::sem::estimator::weight view;
  view.level_weights = {&rows, &clusters};
  view.combined = &combined;
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::NormalWeighted>(
      &w.owner, w.missing, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1}, view);
  model->draw(w.data);  // sizes the buffers

  const allocation_marks before;
  for (auto _ : state) {
    model->draw(w.data);
    benchmark::DoNotOptimize(model->beta.memptr());
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
}
BENCHMARK(BM_NormalWeightedDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

void BM_NormalHevDraw(benchmark::State& state) {
  using velto::bench::index_column;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::NormalHev>(
      &w.owner, w.missing, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  model->cluster_resid_var = arma::linspace(0.5, 1.5, model->n_clusters());
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_NormalHevDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);


// ---- location-scale model ------------------------------------------------------------
// The workload's model with an intercept-only variance model, whose
// Metropolis step is part of every draw.
void BM_NormalScaleDraw(benchmark::State& state) {
  using velto::bench::index_column;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::NormalScale>(
      &w.owner, w.missing, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  velto::sem::LogScale variance(&w.owner, index_column{normal_workload::ones},
                                std::vector<velto::sem::estimator::compute>{}, 0u, 0u,
                                w.tables.view(1));
  model->addLogScale(&variance);
  model->draw(w.data);  // sizes the buffers

  const allocation_marks before;
  for (auto _ : state) {
    model->draw(w.data);
    benchmark::DoNotOptimize(model->beta.memptr());
  }
  report_draw_allocations(state, before);
  state.counters["acceptance"] = variance.tunes.front().second.rate();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalScaleDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
// ---- end of the location-scale model ----------------------------------------------------

// ---- Yeo-Johnson wrapper -------------------------------------------------------------------
// The workload's model as the model of yjt(y): the lambda step (the Jacobian
// sum once, the inner likelihood at two values of lambda), then the inner
// draw on the transformed outcome.
void BM_YjtNormalDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto inner = w.outcome_model();
  auto wrapper =
      std::make_shared<velto::sem::yjt<velto::sem::Normal>>(&w.owner, w.tables.view(1), inner);
  velto::sem::yjt<velto::sem::Normal>& model = *wrapper;
  velto::evaluate::pair transform;
  transform.forward = velto::evaluate::opt_ast("yjt ( #DATA(0) , #VAR(0) )");
  transform.inverse = transform.forward->inverse();
  transform.identity = false;
  model.addTransform(transform);
  model.draw(w.data);  // sizes the buffers

  const allocation_marks before;
  for (auto _ : state) {
    model.draw(w.data);
    benchmark::DoNotOptimize(inner->beta.memptr());
  }
  report_draw_allocations(state, before);
  state.counters["acceptance"] = model.lambda_sampler.tuner.rate();
  state.counters["lambda"] = model.params().back();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_YjtNormalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
// ---- end of the Yeo-Johnson wrapper ---------------------------------------------------------


}  // namespace
