// The nominal covariate model's draws: the level and grand-mean steps
// against their normal full conditionals, the imputations against the
// orthant probabilities of the own level, what the steps with the outcome
// models write for them, their proposal counts and refusals.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "core/centering.hpp"
#include "core/error.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/covariate/multivar_component.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/one_var_nominal_fixtures.hpp"

namespace velto {
namespace {

using arma::uword;
using one_var_test::blocks;
using one_var_test::cycling_codes;
using one_var_test::nested_levels;
using one_var_test::nominal_arguments;

// Outcome models whose likelihood is a constant, or minus infinity for every
// matrix but the working data when `refuse` is set. Keeps a copy of the
// last matrix that is not the working data.
class HeldLikelihood : public sem_test::FakeEstimator {
 public:
  const arma::Mat<double>* own = nullptr;
  const nested_levels* levels = nullptr;
  bool refuse = false;
  mutable arma::Mat<double> copy;

  double value(const arma::Mat<double>& d) const {
    if (&d != own) copy = d;
    return refuse && &d != own ? -std::numeric_limits<double>::infinity() : -3.0;
  }
  arma::Col<double> computeLL(const arma::Mat<double>& d, const int& level) const override {
    const uword units = level == 0 ? d.n_rows : levels->units_at(static_cast<unsigned>(level));
    return arma::Col<double>(units, arma::fill::value(value(d)));
  }
  double computeLL(const arma::Mat<double>& d) const override { return value(d); }
};

// 300 clusters of 3 units at level 1 under a grand mean: every cluster value
// is an independent chain of the level step.
struct cluster_chains {
  nested_levels levels{{blocks(300, 3)}};
  std::unique_ptr<sem::OneVarNominal> m;
  arma::Mat<double> Y, X, data;
  arma::Mat<double> sigma1 = {{0.6, 0.2}, {0.2, 0.4}};
  HeldLikelihood outcomes;

  cluster_chains() {
    nominal_arguments a(levels, cycling_codes(900, 2));
    a.predictors = {arma::Col<uword>(), arma::Col<uword>{0}};
    m = a.build(levels);
    Y.set_size(300, 1);
    for (uword k = 0; k < 300; ++k) Y(k, 0) = std::sin(0.37 * static_cast<double>(k));
    X.set_size(900, 0);
    m->components[1]->coefficients = {{0.8, -0.5}};
    m->grand_mean = {0.3, -0.2};
    dynamic_cast<sem::MultivarComponent&>(*m->components[1]).covariance = sigma1;
    data.zeros(900, 4);
    outcomes.own = &data;
    outcomes.levels = &levels;
  }

  // Mean and covariance of cluster k's value given the units below and the
  // value above.
  void exact(uword k, arma::Col<double>& mean, arma::Mat<double>& cov) const {
    const arma::Mat<double> P0 = arma::inv(m->components[0]->SigmaE());
    const arma::Mat<double> P1 = arma::inv(sigma1);
    arma::Col<double> sum(2, arma::fill::zeros);
    for (uword i = 3 * k; i < 3 * k + 3; ++i) sum += m->components[0]->scores.row(i).t();
    cov = arma::inv(P1 + 3.0 * P0);
    const arma::Col<double> prior = (Y.row(k) * m->components[1]->coefficients + m->grand_mean).t();
    mean = cov * (P1 * prior + P0 * sum);
  }
};

// Under a constant likelihood both forms of the level step leave the normal
// full conditional of every cluster value.
TEST(OneVarNominalDraws, LevelStepsLeaveTheNormalConditionalOfTheClusterValues) {
  for (const bool with_outcomes : {false, true}) {
    SCOPED_TRACE(with_outcomes);
    cluster_chains f;
    f.m->means_kind = static_cast<int>(lm::noc);
    const arma::Col<uword> mean_columns = {2, 3};
    const auto step = [&] {
      if (with_outcomes) {
        f.m->drawComponent(f.outcomes, f.data, mean_columns, 1, f.Y, f.X);
      } else {
        f.m->drawComponent(1, f.Y, f.X);
      }
    };
    for (int i = 1; i <= 400; ++i) {
      step();
      if (i % 50 == 0) f.m->tune(true);
    }
    // Standardised deviations of snapshots 10 steps apart.
    std::vector<double> z[2];
    arma::Col<double> mean;
    arma::Mat<double> cov;
    for (int s = 0; s < 20; ++s) {
      for (int i = 0; i < 10; ++i) step();
      for (uword k = 0; k < 300; ++k) {
        f.exact(k, mean, cov);
        for (uword j = 0; j < 2; ++j)
          z[j].push_back((f.m->components[1]->scores(k, j) - mean[j]) / std::sqrt(cov(j, j)));
      }
    }
    for (uword j = 0; j < 2; ++j) {
      const arma::Col<double> v(z[j]);
      const double n = static_cast<double>(v.n_elem);
      // Snapshots of one chain are close to independent 10 steps apart;
      // the bounds allow for twice the variance of independent draws.
      EXPECT_NEAR(arma::mean(v), 0.0, 4.0 * std::sqrt(2.0 / n)) << j;
      EXPECT_NEAR(arma::var(v), 1.0, 4.0 * std::sqrt(4.0 / n)) << j;
    }
    EXPECT_EQ(f.m->tune_records[1].total % 300, 0u);
  }
}

// Prior N(0, 5 I) and the highest part's residuals: V = (I/5 + N S^-1)^-1,
// mean V N S^-1 rbar.
TEST(OneVarNominalDraws, TheGibbsGrandMeanDrawsItsFullConditional) {
  cluster_chains f;
  const arma::Mat<double> P1 = arma::inv(f.sigma1);
  const arma::Mat<double> V = arma::inv(arma::eye(2, 2) / 5.0 + 300.0 * P1);
  const arma::Mat<double> r = f.m->components[1]->scores - f.Y * f.m->components[1]->coefficients;
  const arma::Col<double> mean = V * 300.0 * P1 * arma::mean(r, 0).t();
  const int draws = 20000;
  arma::Mat<double> g(draws, 2);
  for (int d = 0; d < draws; ++d) {
    f.m->drawGrandMean(f.Y);
    g.row(d) = f.m->grand_mean;
  }
  const arma::Mat<double> sample = arma::cov(g);
  for (uword j = 0; j < 2; ++j) {
    EXPECT_NEAR(arma::mean(g.col(j)), mean[j], 4.0 * std::sqrt(V(j, j) / draws)) << j;
    EXPECT_NEAR(sample(j, j), V(j, j), 4.0 * V(j, j) * std::sqrt(2.0 / draws)) << j;
  }
  EXPECT_NEAR(sample(0, 1), V(0, 1), 4.0 * std::sqrt((V(0, 0) * V(1, 1) + V(0, 1) * V(0, 1)) / draws));
}

// Under a constant likelihood the Metropolis grand-mean step leaves the
// same full conditional as the Gibbs draw.
TEST(OneVarNominalDraws, TheMetropolisGrandMeanLeavesTheFullConditionalUnderAConstantLikelihood) {
  cluster_chains f;
  f.m->centering_kind = static_cast<int>(lm::cgm);
  const arma::Mat<double> P1 = arma::inv(f.sigma1);
  const arma::Mat<double> V = arma::inv(arma::eye(2, 2) / 5.0 + 300.0 * P1);
  const arma::Mat<double> r = f.m->components[1]->scores - f.Y * f.m->components[1]->coefficients;
  const arma::Col<double> mean = V * 300.0 * P1 * arma::mean(r, 0).t();
  const arma::Col<uword> mean_columns = {2, 3};
  for (int i = 1; i <= 1000; ++i) {
    f.m->drawGrandMean(f.outcomes, f.Y, f.data, mean_columns);
    if (i % 100 == 0) f.m->tune(true);
  }
  const int draws = 20000;
  arma::Mat<double> g(draws, 2);
  for (int d = 0; d < draws; ++d) {
    f.m->drawGrandMean(f.outcomes, f.Y, f.data, mean_columns);
    g.row(d) = f.m->grand_mean;
  }
  for (uword j = 0; j < 2; ++j) {
    const auto moments = testing_support::batch_moments(g.col(j), 1, 40);
    EXPECT_NEAR(moments.mean.value, mean[j], 4.0 * moments.mean.mcse) << j;
    EXPECT_NEAR(moments.sd.value, std::sqrt(V(j, j)), 4.0 * moments.sd.mcse) << j;
  }
  // The centre follows the accepted grand means.
  EXPECT_TRUE(arma::approx_equal(f.m->centre, f.m->gmLink(f.m->grand_mean), "absdiff", 1e-14));
}

// Under a constant likelihood the Metropolis imputation leaves the own
// level's normal law of the missing units' latent vectors: 400 missing
// units of one mean are 400 chains.
TEST(OneVarNominalDraws, TheMetropolisImputationLeavesTheOwnLevelLawUnderAConstantLikelihood) {
  nested_levels levels({});
  nominal_arguments a(levels, cycling_codes(800, 2));
  a.missing = arma::regspace<arma::Col<uword>>(0, 2, 798);
  for (const uword u : a.missing) a.values.row(u).zeros();
  const auto m = a.build(levels);
  m->grand_mean = {0.4, -0.6};
  HeldLikelihood outcomes;
  arma::Mat<double> data(800, 2, arma::fill::zeros);
  outcomes.own = &data;
  outcomes.levels = &levels;
  const arma::Mat<double> X(800, 0);
  for (int i = 1; i <= 300; ++i) {
    m->drawImputation(outcomes, data, X);
    if (i % 50 == 0) m->tune(true);
  }
  std::vector<double> z[2];
  for (int s = 0; s < 20; ++s) {
    for (int i = 0; i < 10; ++i) m->drawImputation(outcomes, data, X);
    for (const uword u : a.missing)
      for (uword j = 0; j < 2; ++j) z[j].push_back(m->components[0]->scores(u, j) - m->grand_mean[j]);
  }
  const arma::Mat<double> S = m->components[0]->SigmaE();
  for (uword j = 0; j < 2; ++j) {
    const arma::Col<double> v(z[j]);
    const double n = static_cast<double>(v.n_elem);
    EXPECT_NEAR(arma::mean(v), 0.0, 4.0 * std::sqrt(2.0 * S(j, j) / n)) << j;
    EXPECT_NEAR(arma::var(v), S(j, j), 4.0 * S(j, j) * std::sqrt(4.0 / n)) << j;
  }
  EXPECT_GT(m->tune_records[0].accepted, 0u);
}

// The plain imputation draws the missing units' latent vectors from the own
// level: their categories come out with the orthant probabilities of
// N(mean, covariance), here counted by rejection sampling.
TEST(OneVarNominalDraws, ThePlainImputationGivesTheCategoryProbabilitiesOfItsMean) {
  struct row {
    const char* what;
    bool two_levels;
  };
  for (const row& r : std::vector<row>{{"under the grand mean", false}, {"under its cluster", true}}) {
    SCOPED_TRACE(r.what);
    nested_levels one({});
    nested_levels two({blocks(2, 40)});
    nested_levels& levels = r.two_levels ? two : one;
    nominal_arguments a(levels, cycling_codes(80, 2));
    a.missing = arma::regspace<arma::Col<uword>>(0, 2, 78);  // 40 units
    for (const uword u : a.missing) a.values.row(u).zeros();
    const auto m = a.build(levels);
    m->grand_mean = {0.4, -0.6};
    arma::Row<double> mean = m->grand_mean;
    if (r.two_levels) {
      m->components[1]->setScore(arma::Mat<double>{{-0.3, 0.5}, {9.0, 9.0}});
      mean = {-0.3, 0.5};  // the missing units' cluster is the first for half of them
    }
    const arma::Col<uword> first = r.two_levels ? arma::regspace<arma::Col<uword>>(0, 2, 38)
                                                : a.missing;
    arma::Col<double> counts(3, arma::fill::zeros);
    const int draws = 2000;
    const arma::Mat<double> X(80, 0);
    for (int d = 0; d < draws; ++d) {
      m->drawImputation(X);
      const arma::Mat<double> codes = m->components[0]->data();
      for (const uword u : first)
        counts[codes(u, 0) == 1.0 ? 1 : codes(u, 1) == 1.0 ? 2 : 0] += 1.0;
      if (r.two_levels) {  // the second cluster's mean makes category 1 nearly certain
        EXPECT_EQ(codes(41, 0) + codes(41, 1), 1.0);
      }
    }
    std::mt19937_64 engine(5);
    std::normal_distribution<double> normal;
    const arma::Mat<double> L = arma::chol(m->components[0]->SigmaE(), "lower");
    arma::Col<double> reference(3, arma::fill::zeros);
    const int n = 1000000;
    for (int i = 0; i < n; ++i) {
      const arma::Col<double> z = mean.t() + L * arma::Col<double>{normal(engine), normal(engine)};
      reference[z.max() <= 0.0 ? 0 : 1 + z.index_max()] += 1.0;
    }
    reference /= n;
    const double total = arma::accu(counts);
    for (uword c = 0; c < 3; ++c) {
      const double p = reference[c];
      EXPECT_NEAR(counts[c] / total, p, 4.0 * std::sqrt(p * (1.0 - p) / total)) << c;
    }
  }
}

// A held normal outcome y = b0 + b1 d1 + b2 d2 + e in column 2 reads the
// dummy codes in columns 0 and 1.
class HeldNormalOutcome : public sem_test::FakeEstimator {
 public:
  double b0 = 0.2, b1 = 1.4, b2 = -0.9, variance = 0.5;
  arma::Col<double> computeLL(const arma::Mat<double>& d, const int&) const override {
    arma::Col<double> out(d.n_rows);
    for (uword i = 0; i < d.n_rows; ++i) {
      const double r = d(i, 2) - b0 - b1 * d(i, 0) - b2 * d(i, 1);
      out[i] = -0.5 * std::log(2.0 * arma::datum::pi * variance) - 0.5 * r * r / variance;
    }
    return out;
  }
  double computeLL(const arma::Mat<double>& d) const override { return arma::accu(computeLL(d, 0)); }
};

// With an outcome model the Metropolis imputation draws each missing unit's
// category from its orthant probability under the own level times the
// outcome's likelihood of the category, normalised: 2,000 missing units of
// one mean are 2,000 chains, read 20 sweeps apart.
TEST(OneVarNominalDraws, TheMetropolisImputationWeighsTheOutcomeLikelihoodOfEachCategory) {
  nested_levels levels({});
  const uword n = 4000;
  nominal_arguments a(levels, cycling_codes(n, 2));
  a.missing = arma::regspace<arma::Col<uword>>(0, 2, n - 2);
  for (const uword u : a.missing) a.values.row(u).zeros();
  const auto m = a.build(levels);
  m->grand_mean = {0.4, -0.6};
  HeldNormalOutcome outcome;
  arma::Mat<double> data(n, 3);
  data.cols(0, 1) = m->data();
  data.col(2).fill(0.6);
  const arma::Mat<double> X(n, 0);
  const auto sweep = [&] {
    m->drawImputation(outcome, data, X);
    data.cols(0, 1) = m->data();
  };
  for (int i = 1; i <= 200; ++i) {
    sweep();
    if (i % 50 == 0) m->tune(true);
  }
  arma::Col<double> counts(3, arma::fill::zeros);
  for (int s = 0; s < 10; ++s) {
    for (int i = 0; i < 20; ++i) sweep();
    for (const uword u : a.missing)
      counts[data(u, 0) == 1.0 ? 1 : data(u, 1) == 1.0 ? 2 : 0] += 1.0;
  }

  std::mt19937_64 engine(9);
  std::normal_distribution<double> normal;
  const arma::Mat<double> L = arma::chol(m->components[0]->SigmaE(), "lower");
  arma::Col<double> reference(3, arma::fill::zeros);
  for (int i = 0; i < 1000000; ++i) {
    const arma::Col<double> z =
        m->grand_mean.t() + L * arma::Col<double>{normal(engine), normal(engine)};
    reference[z.max() <= 0.0 ? 0 : 1 + z.index_max()] += 1.0;
  }
  const double shift[3] = {0.0, outcome.b1, outcome.b2};
  for (uword c = 0; c < 3; ++c) {
    const double r = 0.6 - outcome.b0 - shift[c];
    reference[c] *= std::exp(-0.5 * r * r / outcome.variance);
  }
  reference /= arma::accu(reference);
  const double total = arma::accu(counts);
  for (uword c = 0; c < 3; ++c) {
    const double p = reference[c];
    EXPECT_NEAR(counts[c] / total, p, 4.0 * std::sqrt(p * (1.0 - p) / total)) << c;
  }
}

// Outcome models that refuse every proposal: each step counts its tries and
// leaves the values, the grand mean and the centre as they were.
TEST(OneVarNominalDraws, RejectedProposalsChangeNothingButTheirCounts) {
  cluster_chains f;
  f.outcomes.refuse = true;
  f.m->centering_kind = static_cast<int>(lm::cgm);
  f.m->means_kind = static_cast<int>(lm::cgm);
  f.m->missing_units = {};
  nominal_arguments a(f.levels, cycling_codes(900, 2));
  a.predictors = {arma::Col<uword>(), arma::Col<uword>{0}};
  a.missing = {3, 10, 500};
  for (const uword u : a.missing) a.values.row(u).zeros();
  f.m = a.build(f.levels);
  f.m->centering_kind = static_cast<int>(lm::cgm);
  f.m->means_kind = static_cast<int>(lm::cgm);
  const arma::Col<uword> mean_columns = {2, 3};
  const arma::Mat<double> U0 = f.m->components[0]->scores, U1 = f.m->components[1]->scores;
  const arma::Row<double> gm = f.m->grand_mean, centre = f.m->centre;
  const arma::Mat<double> codes = f.m->components[0]->data();
  f.m->drawComponent(f.outcomes, f.data, mean_columns, 1, f.Y, f.X);
  f.m->drawGrandMean(f.outcomes, f.Y, f.data, mean_columns);
  f.m->drawImputation(f.outcomes, f.data, f.X);
  EXPECT_TRUE(arma::approx_equal(f.m->components[0]->scores, U0, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(f.m->components[1]->scores, U1, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(f.m->components[0]->data(), codes, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(f.m->grand_mean, gm, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(f.m->centre, centre, "absdiff", 0.0));
  const auto& t = f.m->tune_records;
  EXPECT_EQ(t[0].total, 3u);
  EXPECT_EQ(t[1].total, 300u);
  EXPECT_EQ(t[2].total, 1u);
  for (const auto& r : t) EXPECT_EQ(r.accepted, 0u);
}

// Outcome models that take every proposal: the copy the outcome models saw
// holds the values the model then hands out.
TEST(OneVarNominalDraws, StepsWithTheOutcomeModelsShowThemTheProposal) {
  struct row {
    const char* what;
    lm centring, means;
    int step;  ///< 0 level, 1 grand mean, 2 imputation
  };
  const std::vector<row> rows = {
      {"level, plain cluster means", lm::noc, lm::noc, 0},
      {"level, centred cluster means", lm::noc, lm::cgm, 0},
      {"level, group-centred variable", lm::cwc, lm::cwc, 0},
      {"grand mean, centred variable and means", lm::cgm, lm::cgm, 1},
      {"grand mean, group-centred means", lm::noc, lm::cwc, 1},
      {"imputation, plain", lm::noc, lm::noc, 2},
      {"imputation, centred", lm::cgm, lm::noc, 2},
      {"imputation, group-centred", lm::cwc, lm::noc, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    nested_levels levels({blocks(30, 3)});
    nominal_arguments a(levels, cycling_codes(90, 2));
    a.missing = {4, 50};
    for (const uword u : a.missing) a.values.row(u).zeros();
    const auto m = a.build(levels);
    m->centering_kind = static_cast<int>(r.centring);
    m->means_kind = static_cast<int>(r.means);
    // What the steps leave there without predictors, so the probabilities
    // before and after a step agree.
    m->level_covariances[0] = m->components[0]->SigmaE();
    struct eager : public sem_test::FakeEstimator {
      const arma::Mat<double>* own = nullptr;
      mutable arma::Mat<double> copy;
      arma::Col<double> computeLL(const arma::Mat<double>& d, const int& level) const override {
        if (&d != own) copy = d;
        return arma::Col<double>(level == 0 ? 90 : 30, arma::fill::value(&d == own ? 0.0 : 1e6));
      }
      double computeLL(const arma::Mat<double>& d) const override {
        if (&d != own) copy = d;
        return &d == own ? 0.0 : 1e6;
      }
    } outcomes;
    arma::Mat<double> data(90, 4, arma::fill::value(-7.0));
    outcomes.own = &data;
    const arma::Col<uword> mean_columns = {2, 3};
    const arma::Mat<double> X0(90, 0), X1(30, 0);
    if (r.step == 0) m->drawComponent(outcomes, data, mean_columns, 1, X1, X0);
    if (r.step == 1) m->drawGrandMean(outcomes, X1, data, mean_columns);
    if (r.step == 2) m->drawImputation(outcomes, data, X0);
    const arma::Col<uword> own_columns = {0, 1};
    if (r.step == 2 || r.centring != lm::noc) {
      EXPECT_TRUE(arma::approx_equal(outcomes.copy.cols(own_columns), m->data(), "absdiff", 1e-12));
    } else {
      EXPECT_TRUE(arma::all(arma::vectorise(outcomes.copy.cols(own_columns)) == -7.0));
    }
    if (r.step < 2) {
      EXPECT_TRUE(arma::approx_equal(outcomes.copy.cols(mean_columns), m->latentMeans(), "absdiff", 1e-12));
    } else {
      EXPECT_TRUE(arma::all(arma::vectorise(outcomes.copy.cols(mean_columns)) == -7.0));
    }
  }
}

TEST(OneVarNominalDraws, StepsRefuseWhatTheyCannotDraw) {
  nested_levels one({});
  nominal_arguments a(one, cycling_codes(6, 2));
  a.missing = {1};
  a.values.row(1).zeros();
  const auto m = a.build(one);
  HeldLikelihood outcomes;
  arma::Mat<double> data(6, 2, arma::fill::zeros);
  outcomes.own = &data;
  outcomes.levels = &one;
  const arma::Mat<double> X(6, 0);
  const auto text = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const error_debug& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(text([&] { m->drawComponent(0, X, X); }), "l is less than 1");
  EXPECT_EQ(text([&] { m->drawComponent(outcomes, data, {}, 0, X, X); }), "l is less than 1");
  EXPECT_EQ(text([&] { m->drawComponent(1, X, X); }), "");  // no part: nothing happens
  m->centering_kind = static_cast<int>(lm::cwc);
  EXPECT_EQ(text([&] { m->drawImputation(outcomes, data, X); }), "Cannot CWC a single-level variable!");
  m->centering_kind = static_cast<int>(lm::none);
  EXPECT_EQ(text([&] { m->drawImputation(outcomes, data, X); }), "Centering option not recognized!");
  EXPECT_EQ(m->tune_records[0].total, 0u);
}

// Only a centring other than the plain ones keeps the level covariances up
// to date; they then hold the residual covariance plus what the predictors
// explain.
TEST(OneVarNominalDraws, LevelCovariancesFollowTheDrawsOnlyWhenACentringNeedsThem) {
  for (const bool centred : {false, true}) {
    cluster_chains f;
    if (centred) f.m->means_kind = static_cast<int>(lm::cgm);
    const arma::Mat<double> start = f.m->level_covariances[1];
    f.m->drawComponent(1, f.Y, f.X);
    const arma::Mat<double> b = f.m->components[1]->coefficients;
    const arma::Mat<double> expected =
        centred ? arma::Mat<double>(f.sigma1 + b.t() * (f.Y.t() * f.Y / 300.0) * b) : start;
    EXPECT_TRUE(arma::approx_equal(f.m->level_covariances[1], expected, "absdiff", 1e-12)) << centred;
  }
}

}  // namespace
}  // namespace velto
