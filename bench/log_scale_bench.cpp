// The variance model's Metropolis step over 10,000 rows with three drawn
// coefficients, against one plain pass of the likelihood it judges by
// (eta = V c, sum of log N(r_i; 0, exp(max(eta_i, -6)))). The heap
// allocations made inside the step after its first call are counted (should
// be zero).
#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/log_scale.hpp"

#include <benchmark/benchmark.h>

#include <armadillo>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "allocation_counter.hpp"

namespace {

constexpr arma::uword rows = 10000;

// Design (intercept, two predictors) and residuals of log variance
// 0.2 + 0.5 v - 0.3 w.
struct fixture {
  arma::mat data;
  arma::vec residuals;
  arma::vec coefficients{0.2, 0.5, -0.3};
  fixture() : data(rows, 3), residuals(rows) {
    velto::Random g(3, 1);
    for (arma::uword i = 0; i < rows; ++i) {
      data(i, 0) = 1.0;
      data(i, 1) = g.rnorm();
      data(i, 2) = g.runif();
      const double eta = arma::dot(data.row(i), coefficients);
      residuals[i] = std::exp(0.5 * eta) * g.rnorm();
    }
  }
};

void BM_LogScaleDraw(benchmark::State& state) {
  const fixture f;
  velto::Random rng(1, 1);
  velto::sem::estimator::cluster view;
  view.n_units = static_cast<int>(rows);
  velto::sem::LogScale model(nullptr, {0, 1, 2}, {}, 1, 0, view);
  model.rng = &rng;
  model.coefficients = f.coefficients;
  // Steps of about the posterior's scale, so that some proposals pass.
  for (auto& t : model.tunes) t.second.multiplier = 0.02;
  model._draw_log_scale(f.residuals, f.data);  // sizes the buffers

  const long before = allocations.load();
  for (auto _ : state) {
    model._draw_log_scale(f.residuals, f.data);
    benchmark::DoNotOptimize(model.coefficients.memptr());
  }
  state.counters["allocs_per_step"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["acceptance"] = model.tunes[0].second.rate();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows));
}
BENCHMARK(BM_LogScaleDraw);

// The reference: one evaluation of the likelihood at one coefficient vector
// (less log(2 pi) / 2 per row, as in the step).
void BM_PlainLikelihoodPass(benchmark::State& state) {
  const fixture f;
  const double floor = -6.0;
  for (auto _ : state) {
    const arma::vec eta = f.data * f.coefficients;
    double sum = 0.0;
    for (arma::uword i = 0; i < rows; ++i) {
      const double log_variance = std::max(eta[i], floor);
      const double r = f.residuals[i];
      sum += -0.5 * (log_variance + r * r * std::exp(-log_variance));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(rows));
}
BENCHMARK(BM_PlainLikelihoodPass);

}  // namespace
