// The missingness model's draws of R* against the closed-form truncated
// normal: directly, from the conjugate conditional with a dependent normal
// model y2 ~ N(c + g R*, s2), and by Metropolis against both likelihoods.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/latent/rstar_fixtures.hpp"

namespace velto {
namespace {

using sem_test::normal_setup;
using sem_test::rstar_world;

double phi(const double& x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * arma::datum::pi); }
double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

/// N(m, v) truncated to (-inf, 0) (`below`) or (0, inf), with its mean and
/// variance.
struct truncated {
  double m, v;
  bool below;
  double mean, variance;
  truncated(const double& m, const double& v, const bool& below) : m(m), v(v), below(below) {
    const double s = std::sqrt(v);
    const double a = -m / s;  // the bound in standard units
    const double lambda = below ? -phi(a) / Phi(a) : phi(a) / (1.0 - Phi(a));
    mean = m + s * lambda;
    variance = v * (1.0 + a * lambda - lambda * lambda);
  }
};

/// Draws of N(m, v) truncated as `truncated`, by plain rejection, from a
/// generator of the test's own.
double reference_draw(std::mt19937_64& g, const double& m, const double& v, const bool& below) {
  std::normal_distribution<double> n(m, std::sqrt(v));
  for (;;) {
    const double x = n(g);
    if (below ? x < 0.0 : x > 0.0) return x;
  }
}

/// 120 units with R* in data column `column`, coefficients held at (-0.3,
/// 0.8), and a normal model of column 4 on R* whose parameters are held.
struct dependant_world {
  rstar_world w;
  unsigned column;
  std::shared_ptr<sem_test::rstar_probe> model;
  std::shared_ptr<sem::Normal> dependant;
  const double c = 0.2, g = 0.9, s2 = 0.5;

  dependant_world() : w({}, 120, -0.3, 0.8, 29) {
    column = static_cast<unsigned>(w.data.n_cols);
    w.data.insert_cols(column, 1);
    normal_setup s;
    s.predictors = {0, 2};
    model = w.make_rstar(s);
    model->beta = arma::Col<double>{-0.3, 0.8};
    model->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
    model->addIndicator(sem::estimator::index_column{column}, sem::estimator::indicator_missing);
    s.outcome = 4;
    s.predictors = {0, column};
    dependant = w.make(s);
    dependant->beta = arma::Col<double>{c, g};
    dependant->resid_var = s2;
  }

  /// The closed-form conditional of unit i's R*: N(mu_i, 1) times the
  /// dependant's likelihood of y2_i.
  truncated conditional(const arma::uword& i, const bool& with_dependant) const {
    const double mu = -0.3 + 0.8 * w.data(i, 2);
    if (!with_dependant) return truncated(mu, 1.0, std::isfinite(w.data(i, 1)));
    const double precision = 1.0 + g * g / s2;
    const double m = (mu + g * (w.data(i, 4) - c) / s2) / precision;
    return truncated(m, 1.0 / precision, std::isfinite(w.data(i, 1)));
  }

  void attach_solver() {
    auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(
        &w.owner.generator);
    solver->factors.push_back(
        model->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
    solver->factors.push_back(dependant->distributionFunc(
        sem::plain_predictor, sem_test::solution_of({}, {}, 1), 0));
    model->addDist(solver, sem::plain_predictor);
  }

  void attach_terms() {
    auto* terms = new sem::estimator::likelihood;
    terms->push_back(model->likelihoodFunc(sem::estimator::likelihood_data));
    terms->push_back(dependant->likelihoodFunc(sem::estimator::likelihood_data));
    model->addLL(terms, sem::estimator::likelihood_data);
  }
};

// Every unit's chain against its closed-form conditional: the pooled
// standardised draws have mean 0 and variance 1 (SEs from batch means), and
// the draws of every tenth sweep match draws of the closed forms in a
// two-sample KS test. The draws keep every unit on its indicator's side of 0
// and write R* into the r-star column.
TEST(RstarLatent, EachDrawFollowsTheClosedFormTruncatedNormal) {
  enum form { direct, conjugate, metropolis };
  struct row {
    const char* what;
    form how;
  };
  const std::vector<row> rows = {
      {"direct", direct}, {"conjugate", conjugate}, {"Metropolis", metropolis}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dependant_world d;
    if (r.how == conjugate) d.attach_solver();
    if (r.how == metropolis) d.attach_terms();
    auto& model = *d.model;
    const arma::uword n = model.latent_values.n_elem;
    const bool with_dependant = r.how != direct;
    std::vector<truncated> closed;
    for (arma::uword i = 0; i < n; ++i) closed.push_back(d.conditional(i, with_dependant));

    std::mt19937_64 g(4242);
    std::vector<double> sampled, reference;
    const arma::uword burn = 200, kept = 6000;
    arma::Col<double> z_sum(kept, arma::fill::zeros), z2_sum(kept, arma::fill::zeros);
    for (arma::uword t = 0; t < burn + kept; ++t) {
      const std::uint64_t before = model.tuning.total;
      model.draw(d.w.data);
      if (r.how == metropolis) {
        EXPECT_EQ(model.tuning.total, before + n);
      } else {
        EXPECT_EQ(model.tuning.total, 0u);
      }
      for (const auto i : model.observed_rows) ASSERT_LT(model.latent_values[i], 0.0);
      for (const auto i : model.missing_rows) ASSERT_GT(model.latent_values[i], 0.0);
      ASSERT_TRUE(arma::all(d.w.data.col(d.column) == model.latent_values));
      if (t < burn) continue;
      for (arma::uword i = 0; i < n; ++i) {
        const double z = (model.latent_values[i] - closed[i].mean) / std::sqrt(closed[i].variance);
        z_sum[t - burn] += z;
        z2_sum[t - burn] += z * z;
      }
      if ((t - burn) % 10 == 0) {
        for (arma::uword i = 0; i < n; ++i) {
          sampled.push_back(model.latent_values[i]);
          reference.push_back(reference_draw(g, closed[i].m, closed[i].v, closed[i].below));
        }
      }
    }
    const double units = static_cast<double>(n);
    const arma::Col<double> z_mean = z_sum / units;
    const arma::Col<double> z2_mean = z2_sum / units;
    EXPECT_NEAR(arma::mean(z_mean), 0.0, 4.0 * test::batch_se(z_mean));
    EXPECT_NEAR(arma::mean(z2_mean), 1.0, 4.0 * test::batch_se(z2_mean));
    EXPECT_LT(test::ks_two_sample(sampled, reference),
              test::ks_two_sample_critical(sampled.size(), reference.size()));
  }
}

// A Metropolis proposal across 0 is never accepted: against flat likelihood
// terms every other proposal would be, so the rejected ones are exactly the
// proposals across 0. Every unit counts in `total`.
TEST(RstarLatent, MetropolisNeverAcceptsTheWrongSide) {
  dependant_world d;
  auto& model = *d.model;
  const arma::uword n = model.latent_values.n_elem;
  auto* flat = new sem::estimator::likelihood;
  flat->push_back([n](const arma::Mat<double>&, const int&) { return arma::Col<double>(n, arma::fill::zeros); });
  model.addLL(flat, sem::estimator::likelihood_data);
  // From 0.1 off 0, steps of scale 10 cross it about half the time.
  model.tuning.multiplier = 10.0;
  std::uint64_t rejected = 0;
  for (int t = 0; t < 50; ++t) {
    for (const auto i : model.observed_rows) model.latent_values[i] = -0.1;
    for (const auto i : model.missing_rows) model.latent_values[i] = 0.1;
    const std::uint64_t accepted = model.tuning.accepted;
    model.draw(d.w.data);
    for (const auto i : model.observed_rows) ASSERT_LT(model.latent_values[i], 0.0);
    for (const auto i : model.missing_rows) ASSERT_GT(model.latent_values[i], 0.0);
    ASSERT_TRUE(arma::all(d.w.data.col(d.column) == model.latent_values));
    rejected += n - (model.tuning.accepted - accepted);
  }
  EXPECT_EQ(model.tuning.total, 50u * n);
  EXPECT_GT(rejected, 50u * n * 4 / 10);
  EXPECT_LT(rejected, 50u * n * 6 / 10);
}

// Only the Metropolis record is tuned, and only while it is the draw in use.
TEST(RstarLatent, TuningFollowsTheMetropolisDrawOnly) {
  dependant_world d;
  auto& model = *d.model;
  model.draw(d.w.data);
  model.tune();  // direct draws: no terms
  EXPECT_EQ(model.tuning.multiplier, 1.5);
  d.attach_terms();
  model.tuning.multiplier = 50.0;
  for (int t = 0; t < 5; ++t) model.draw(d.w.data);
  model.tune();
  EXPECT_LT(model.tuning.multiplier, 50.0);
  EXPECT_EQ(model.tuning.total, 0u);
  const sem::tune_obj kept = model.tuning;
  d.attach_solver();
  model.draw(d.w.data);
  model.tune();
  EXPECT_EQ(model.tuning.multiplier, kept.multiplier);
  const sem::tune_results results = model.tuneResults();
  ASSERT_EQ(results.records.size(), 1u);
  EXPECT_EQ(results.records[0].kind, 4);
  EXPECT_EQ(results.label, "");
}

TEST(RstarLatent, DrawsWithoutTheirSourceAreRefused) {
  dependant_world d;
  auto& model = *d.model;
  for (auto draw : {&sem::Rstar::drawLatentAuto, &sem::Rstar::drawLatentMH}) {
    try {
      (model.*draw)(d.w.data);
      ADD_FAILURE() << "no refusal";
    } catch (const error_debug& e) {
      EXPECT_STREQ(e.what(), "No likelihod specified");
    }
  }
}

// The tail draws of whole columns: each row's first entry from its normal
// truncated at the bound.
TEST(RstarLatent, TailDrawsStayOnTheirSideWithTheClosedFormMean) {
  dependant_world d;
  const arma::uword n = 20000;
  const arma::Mat<double> start(n, 1, arma::fill::value(0.5));
  const arma::Mat<double> below = d.model->drawTail(start, 1.0, true);
  const arma::Mat<double> above =
      d.model->drawTail(start, arma::Col<double>(n, arma::fill::value(4.0)), 1.0, false);
  EXPECT_TRUE(arma::all(arma::vectorise(below) < 1.0));
  EXPECT_TRUE(arma::all(arma::vectorise(above) > 1.0));
  const truncated b(-0.5, 1.0, true), a(-0.5, 4.0, false);  // shifted by the bound
  EXPECT_NEAR(arma::mean(arma::vectorise(below)) - 1.0, b.mean, 4.0 * std::sqrt(b.variance / n));
  EXPECT_NEAR(arma::mean(arma::vectorise(above)) - 1.0, a.mean, 4.0 * std::sqrt(a.variance / n));
}

}  // namespace
}  // namespace velto
