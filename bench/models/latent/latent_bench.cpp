// The missingness model's sweep y.missing ~ x1 + x2 + (1 | cluster) on the
// normal model's workloads (100 x 20 and 2,000 x 50 rows, 20% of y missing),
// against one one-sided `Random::trNormT` draw per unit timed in the same
// run: directly, and by Metropolis draws when a normal model z ~ 1 + R* +
// (1 | cluster) reads R*. The multivariate normal regression of three
// outcomes on 1 + x1 + x2 on the same sizes, complete and with 20% of each
// outcome missing (Metropolis), against three normal models of the same
// outcomes without random effects timed in the same run. A phantom variable
// between two normal models of the workload, y ~ 1 + x1 + x2 + (1 | cluster)
// and z ~ 1 + x1 + (1 | cluster), drawn by Metropolis and by slice sampling,
// against one pass of a loading model's log-likelihood in the same run. Heap
// allocations per draw are counted: those of operator new and the aligned blocks of
// Armadillo's matrices.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/block/multi_normal.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/rstar.hpp"

#include "aligned_allocation_counter.hpp"
#include "normal_workload.hpp"
#include "../../../tests/sem/models/block/multi_regression_fixtures.hpp"

namespace {

using namespace velto;
using bench::normal_workload;
using index_column = sem::estimator::index_column;

/// The missingness model of y on the workload; with `reader`, a normal model
/// of z on R* (in a new data column) whose likelihood the Metropolis draw
/// of R* uses.
struct missingness {
  normal_workload w;
  std::shared_ptr<sem::Rstar> model;
  std::shared_ptr<sem::Normal> reader;

  missingness(benchmark::State& state, const bool& with_reader)
      : w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), 0.2) {
    std::vector<arma::uword> observed;
    for (arma::uword i = 0, k = 0; i < w.data.n_rows; ++i) {
      if (k < w.missing.n_elem && w.missing[k] == i) {
        ++k;
      } else {
        observed.push_back(i);
      }
    }
    static const int priors[2] = {2, 2};
    model = std::make_shared<sem::Rstar>(
        &w.owner, w.missing, arma::conv_to<index_column>::from(observed), normal_workload::y,
        index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
        std::vector<sem::estimator::compute>{}, std::vector<index_column>{index_column{0}},
        std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
        0u, w.tables.view(1), priors, true, std::vector<unsigned>{1});
    if (!with_reader) return;
    const unsigned column = static_cast<unsigned>(w.data.n_cols);
    w.data.insert_cols(column, 1);
    model->addIndicator(index_column{column}, sem::estimator::indicator_missing);
    reader = w.model(normal_workload::z, index_column{normal_workload::ones, column}, index_column{});
    reader->beta = {0.0, 0.4};
    auto* list = new sem::estimator::likelihood;
    list->push_back(model->likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back(reader->likelihoodFunc(sem::estimator::likelihood_data));
    model->addLL(list, sem::estimator::likelihood_data);
  }
};

void BM_TruncatedTailDraws(benchmark::State& state) {
  missingness m(state, false);
  const arma::uword n = m.w.data.n_rows;
  arma::Col<double> mu(n);
  for (arma::uword i = 0; i < n; ++i) mu[i] = 0.5 * m.w.data(i, normal_workload::x1) - 0.8;
  std::vector<unsigned char> below(n, 1);
  for (const auto i : m.w.missing) below[i] = 0;
  Random& rng = m.w.owner.generator;
  std::vector<double> y(n);
  for (auto _ : state) {
    for (arma::uword i = 0; i < n; ++i) {
      double x = mu[i];
      rng.trNormT(x, 0.0, 1.0, below[i] != 0);
      y[i] = x;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
}

void run_missingness(benchmark::State& state, const bool& with_reader) {
  missingness m(state, with_reader);
  // Past the start-up transient, the Metropolis scale tuned.
  for (int r = 0; r < 100; ++r) {
    m.model->draw(m.w.data);
    if (r % 10 == 9) m.model->tune();
  }
  time_model_draws(state, *m.model, m.w.data, m.model->beta.memptr());
  if (with_reader) {
    state.counters["acceptance"] = benchmark::Counter(
        static_cast<double>(m.model->tuning.accepted) / static_cast<double>(m.model->tuning.total));
  }
}

void BM_RstarDraw(benchmark::State& state) { run_missingness(state, false); }
void BM_RstarDrawMetropolis(benchmark::State& state) { run_missingness(state, true); }

/// Three outcomes y = X B + e on the workload sizes: columns 0-2 the
/// outcomes, 3 ones, 4 x1, 5 x2; `missing_share` of each outcome missing
/// (filled with 0, a first value). The model set's likelihood is the
/// multivariate model's.
struct three_outcomes {
  sem_test::OneModelSet owner{20261};
  arma::Mat<double> data;
  std::vector<index_column> missing{3};

  three_outcomes(benchmark::State& state, const double& missing_share) {
    const arma::uword n = static_cast<arma::uword>(state.range(0) * state.range(1));
    const arma::Mat<double> B = {{1.0, -0.5, 0.2}, {0.5, 0.3, -0.4}, {-0.3, 0.8, 0.6}};
    const arma::Mat<double> L = {{1.0, 0.0, 0.0}, {0.5, 0.9, 0.0}, {-0.3, 0.4, 0.7}};
    data = sem_test::regression_data(n, B, L, 20262);
    Random g(20263, 2);
    for (arma::uword k = 0; k < 3; ++k) {
      std::vector<unsigned long long> rows;
      for (arma::uword i = 0; i < n; ++i)
        if (g.runif() < missing_share) rows.push_back(i);
      missing[k] = index_column(rows);
      for (const auto i : rows) data(i, k) = 0.0;
    }
  }
};

void run_multi_normal(benchmark::State& state, const double& missing_share) {
  three_outcomes w(state, missing_share);
  static const int priors[2] = {2, 2};
  sem::MultiNormal model(&w.owner, w.missing, sem_test::outcome_columns(3),
                         sem_test::predictor_columns(3), {}, 0u, 0u,
                         sem_test::rows_view(w.data.n_rows), priors, true, true);
  w.owner.model = &model;
  for (int r = 0; r < 100; ++r) {
    model.draw(w.data);
    if (r % 10 == 9) model.tune();
  }
  time_model_draws(state, model, w.data, model.sigma.memptr());
}

void BM_MultiNormalDraw(benchmark::State& state) { run_multi_normal(state, 0.0); }
void BM_MultiNormalDrawMetropolis(benchmark::State& state) { run_multi_normal(state, 0.2); }

/// The baseline: three normal models of the same outcomes, no random effects.
void BM_ThreeNormalDraws(benchmark::State& state) {
  three_outcomes w(state, 0.0);
  static const int priors[2] = {2, 2};
  std::vector<std::shared_ptr<sem::Normal>> models;
  for (unsigned k = 0; k < 3; ++k) {
    models.push_back(std::make_shared<sem::Normal>(
        &w.owner, index_column{}, k, sem_test::predictor_columns(3),
        std::vector<sem::estimator::compute>{}, std::vector<index_column>{},
        std::vector<std::vector<sem::estimator::compute>>{}, std::vector<index_column>{}, 0u, 0u,
        sem_test::rows_view(w.data.n_rows), priors, true, true, std::vector<unsigned>{}));
  }
  for (auto& m : models) m->draw(w.data);
  const allocation_marks before;
  for (auto _ : state) {
    for (auto& m : models) m->draw(w.data);
    benchmark::DoNotOptimize(models[0]->beta.memptr());
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}

BENCHMARK(BM_ThreeNormalDraws)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiNormalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiNormalDrawMetropolis)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
/// The model set of the phantom's slice sampler: the sum of its models, at
/// every row or, as the outcome set answers, at a few rows or by its list of
/// models.
class summing_set : public sem_test::FakeEstimator, public sem::estimator::row_likelihood {
 public:
  std::vector<const sem::estimator::Outcome*> members;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override {
    arma::Col<double> out = members.front()->logLiklihood(data, level);
    for (std::size_t k = 1; k < members.size(); ++k) out += members[k]->logLiklihood(data, level);
    return out;
  }
  bool logLiklihood_at(const arma::Mat<double>& data, const arma::uword* rows,
                       const arma::uword& m, double* out) const override {
    for (const auto* model : members)
      if (!sem::Phantom::rows_logLiklihood(*model, data, rows, m, nullptr, false)) return false;
    for (std::size_t k = 0; k < members.size(); ++k)
      sem::Phantom::rows_logLiklihood(*members[k], data, rows, m, out, k > 0);
    return true;
  }
  bool row_models(std::vector<const sem::estimator::Outcome*>& models) const override {
    models = members;
    return true;
  }
  using sem_test::FakeEstimator::logLiklihood;
};

/// A phantom P (a new data column) loading on y ~ 1 + x1 + x2 + (1 | cluster)
/// and z ~ 1 + x1 + (1 | cluster), its correlation at 0.3 and sampled.
struct phantom_pair {
  normal_workload w;
  summing_set set;
  std::shared_ptr<sem::Normal> first, second;
  std::shared_ptr<sem::Phantom> phantom;

  explicit phantom_pair(benchmark::State& state)
      : w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), 0.0) {
    const unsigned column = static_cast<unsigned>(w.data.n_cols);
    w.data.insert_cols(column, 1);
    Random g(77, 3);
    for (arma::uword i = 0; i < w.data.n_rows; ++i) w.data(i, column) = g.rnorm();
    static const int priors[2] = {2, 2};
    const auto loading = [&](unsigned outcome, const index_column& predictors) {
      return std::make_shared<sem::Normal>(
          &w.owner, index_column{}, outcome, predictors, std::vector<sem::estimator::compute>{},
          std::vector<index_column>{index_column{normal_workload::ones}},
          std::vector<std::vector<sem::estimator::compute>>(1),
          std::vector<index_column>{index_column{column}, index_column{}}, 1u, 0u,
          w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
    };
    first = loading(normal_workload::y,
                    index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2});
    second = loading(normal_workload::z, index_column{normal_workload::ones, normal_workload::x1});
    phantom = std::make_shared<sem::Phantom>(&set, column, 0u, w.tables.view(1));
    set.members = {first.get(), second.get(), phantom.get()};

    sem::estimator::constraint merged("rho");
    merged += first->constraint(sem::param_loading, 0, 0);
    merged += second->constraint(sem::param_loading, 0, 0);
    phantom->addRho(merged);
    phantom->rho.write(0.3);
    for (const auto& f : phantom->rho.funcs) f(0.0, w.data);
    auto* list = new sem::estimator::likelihood;
    list->push_back(first->likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back(second->likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back(phantom->likelihoodFunc(sem::estimator::likelihood_data));
    phantom->addLL(list, sem::estimator::likelihood_data);
  }
};

void BM_PhantomLoadingPass(benchmark::State& state) {
  phantom_pair m(state);
  for (auto _ : state) {
    const arma::Col<double> ll = m.first->logLiklihood(m.w.data, 0);
    benchmark::DoNotOptimize(ll.memptr());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(m.w.data.n_rows));
}

void run_phantom(benchmark::State& state, const bool& slice) {
  const bool kept = sem::estimator::Outcome::ess_sampler;
  sem::estimator::Outcome::ess_sampler = slice;
  phantom_pair m(state);
  for (int r = 0; r < 100; ++r) {
    m.phantom->draw(m.w.data);
    if (r % 10 == 9) m.phantom->tune();
  }
  time_model_draws(state, *m.phantom, m.w.data, &m.phantom->rho.param.value);
  state.counters["rho_acceptance"] = benchmark::Counter(m.phantom->rho.tuner.rate());
  if (!slice) state.counters["acceptance"] = benchmark::Counter(m.phantom->tuning.rate());
  sem::estimator::Outcome::ess_sampler = kept;
}

void BM_PhantomDrawMetropolis(benchmark::State& state) { run_phantom(state, false); }
void BM_PhantomDrawSlice(benchmark::State& state) { run_phantom(state, true); }

BENCHMARK(BM_TruncatedTailDraws)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RstarDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RstarDrawMetropolis)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhantomLoadingPass)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhantomDrawMetropolis)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhantomDrawSlice)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
