// The logit-link models on the normal model's random-intercept workloads:
// A-small (100 clusters x 20 rows) and A-large (2,000 x 50). Heap
// allocations through operator new are counted (should be zero), and for the
// model draws also the aligned blocks of Armadillo's matrices. The normal
// model's draw runs in the same program as the baseline of the logistic one.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/logit/nbinomial.hpp"
#include "sem/models/logit/nominal.hpp"
#include "sem/models/logit/polya_gamma.hpp"

#include "aligned_allocation_counter.hpp"
#include "normal_workload.hpp"

namespace {

using velto::bench::normal_workload;

// Operator-new allocations per pass since `before`, and the time per draw.
void report_per_draw(benchmark::State& state, const long& before, const double& draws) {
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["per_draw"] =
      benchmark::Counter(draws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One PG(1, eta) draw per row, in place over a column of linear predictors:
// the workload's y, 1 + 0.5 x1 - 0.3 x2 + u_j + e, as the linear predictors
// of a logistic model fitted to these rows would spread. The column is
// refilled from them before each pass (a copy, no allocation).
void BM_PolyaGammaDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.0);
  const arma::vec eta = w.data.col(normal_workload::y);
  arma::vec omega = eta;
  velto::Random rng(20261, 1);

  const long before = allocations.load();
  for (auto _ : state) {
    omega = eta;
    velto::sem::draw_polya_gamma(rng, omega);
    benchmark::DoNotOptimize(omega.memptr());
  }
  const double draws = static_cast<double>(state.iterations()) * static_cast<double>(eta.n_elem);
  report_per_draw(state, before, draws);
  state.SetItemsProcessed(static_cast<long>(draws));
}
BENCHMARK(BM_PolyaGammaDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// The baseline: one draw of the normal model y ~ 1 + x1 + x2 + (1 | cluster)
// with 20% of y missing, as in normal_bench.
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

// One draw of the logistic model of the same design on a binary y (1 where
// the workload's y lies above 1), 20% of it missing and imputed from the
// model's probabilities.
void BM_LogisticDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  for (arma::uword i = 0; i < w.data.n_rows; ++i)
    w.data(i, normal_workload::y) = w.data(i, normal_workload::y) > 1.0 ? 1.0 : 0.0;
  using velto::bench::index_column;
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::Logistic>(
      &w.owner, w.missing, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, false, true, std::vector<unsigned>{1}, 0.5);
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_LogisticDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);
// One draw of the count model of the same design on counts with mean 2 and
// dispersion 0.5 (NB(2, mean 2 e^(0.4 x1 - 0.08))), 20% of them missing and
// imputed; the dispersion is drawn.
void BM_CountDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  velto::Random counts(4747, 1);
  arma::vec p(w.data.n_rows);
  for (arma::uword i = 0; i < w.data.n_rows; ++i)
    p[i] = 2.0 / (2.0 + 2.0 * std::exp(0.4 * w.data(i, normal_workload::x1) - 0.08));
  w.data.col(normal_workload::y) = counts.rnbin(2.0, p);
  using velto::bench::index_column;
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::NBinomial>(
      &w.owner, w.missing, normal_workload::y,
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1});
  model->addStarts(arma::vec{0.1, 0.5, -0.08, 0.4, 0.0});
  time_model_draws(state, *model, w.data, model->beta.memptr());
}
BENCHMARK(BM_CountDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// PG(b, eta) per row, in place, with one shape for all rows from each range
// of `draw_polya_gamma`: the series (b = 0.4), sums of PG(1) draws (b = 3),
// the alternate sampler (b = 4.5) and the saddle-point approximation
// (b = 40). One workload, 100 x 20 rows.
void RunShapeDraw(benchmark::State& state, const double shape) {
  normal_workload w(100, 20, 0.0);
  const arma::vec eta = w.data.col(normal_workload::y);
  const arma::vec b(eta.n_elem, arma::fill::value(shape));
  arma::vec omega = eta;
  velto::Random rng(20262, 1);

  const long before = allocations.load();
  for (auto _ : state) {
    omega = eta;
    velto::sem::draw_polya_gamma(rng, b, omega);
    benchmark::DoNotOptimize(omega.memptr());
  }
  const double draws = static_cast<double>(state.iterations()) * static_cast<double>(eta.n_elem);
  report_per_draw(state, before, draws);
}

void BM_PolyaGammaShapeSeries(benchmark::State& state) { RunShapeDraw(state, 0.4); }
void BM_PolyaGammaShapeSumOfOnes(benchmark::State& state) { RunShapeDraw(state, 3.0); }
void BM_PolyaGammaShapeAlternate(benchmark::State& state) { RunShapeDraw(state, 4.5); }
void BM_PolyaGammaShapeSaddlePoint(benchmark::State& state) { RunShapeDraw(state, 40.0); }
BENCHMARK(BM_PolyaGammaShapeSeries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeSumOfOnes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeAlternate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyaGammaShapeSaddlePoint)->Unit(benchmark::kMicrosecond);

// One draw of the multinomial model of the same design on a three-category
// outcome (the reference where y <= 0.5, category 1 where y lies in (0.5,
// 1.5], category 2 above), 20% of it missing and imputed from the model: two
// logistic sub-model sweeps and their offsets.
void BM_NominalDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  const arma::uword d1 = w.data.n_cols, d2 = d1 + 1;
  w.data.insert_cols(d1, 2);
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const double y = w.data(i, normal_workload::y);
    w.data(i, d1) = y > 0.5 && y <= 1.5 ? 1.0 : 0.0;
    w.data(i, d2) = y > 1.5 ? 1.0 : 0.0;
  }
  for (const auto i : w.missing) w.data(i, d1) = w.data(i, d2) = 0.0;
  using velto::bench::index_column;
  static const int priors[2] = {2, 2};
  auto model = std::make_shared<velto::sem::Nominal>(
      &w.owner, w.missing, index_column{normal_workload::y}, arma::Col<double>{0.0, 1.0, 2.0},
      index_column{d1, d2},
      index_column{normal_workload::ones, normal_workload::x1, normal_workload::x2},
      std::vector<velto::sem::estimator::compute>{},
      std::vector<index_column>{index_column{normal_workload::ones}},
      std::vector<std::vector<velto::sem::estimator::compute>>(1), std::vector<index_column>{},
      1u, 0u, w.tables.view(1), priors, false, true, std::vector<unsigned>{1},
      arma::Row<double>{0.4, 0.3, 0.3});
  time_model_draws(state, *model, w.data, model->sub_models[0]->beta.memptr());
}
BENCHMARK(BM_NominalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
