// The covariate model of an ordinal predictor: construction, the links from
// latent values to expected category values, what it hands the outcome
// models per centring, its records, the grand-mean steps and the imputation
// of missing categories with and without outcome models.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "app/run_draws.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/covariate/one_var_fixtures.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"

namespace velto {
namespace {

using arma::uword;
using one_var_test::blocks;
using one_var_test::model_arguments;
using one_var_test::nested_levels;
using sem::OneVarOrdinal;
using testing_support::batch_moments;

// Categories 1 ... Q cycling over n units.
arma::Mat<double> cycling(uword n, uword Q) {
  arma::Mat<double> v(n, 1);
  for (uword i = 0; i < n; ++i) v(i, 0) = static_cast<double>(1 + (i * 7 + i / 3) % Q);
  return v;
}

model_arguments ordinal_arguments(const nested_levels& levels, arma::Mat<double> values) {
  model_arguments a(levels, std::move(values));
  a.kind = 1;
  return a;
}

std::vector<int> kinds(const sem::tune_results& r) {
  std::vector<int> out;
  for (const auto& record : r.records) out.push_back(record.kind);
  return out;
}

TEST(OneVarOrdinal, BuildsOnePartPerLevelWithVariabilityAndRecordsPerLevelAbove) {
  {
    nested_levels one({});
    const auto m = ordinal_arguments(one, cycling(30, 3)).build<OneVarOrdinal>(one);
    EXPECT_EQ(m->components.size(), 1u);
    EXPECT_EQ(kinds(m->tuneResults()), (std::vector<int>{0, 7, 5}));
    EXPECT_EQ(m->tune_records[1].multiplier, 1.5);
    EXPECT_TRUE(m->sdLatentMeans().empty());
    ASSERT_EQ(m->sd().size(), 1u);
    EXPECT_EQ(m->sd()[0], nullptr);
    EXPECT_EQ(m->mean_level, 0u);
    // No start dispersion: the grand mean is the mean of the latent values.
    EXPECT_EQ(m->grand_mean, arma::mean(m->components[0]->scores.col(0)));
  }
  {
    nested_levels three({blocks(6, 4), blocks(3, 2)});
    model_arguments a = ordinal_arguments(three, cycling(24, 4));
    a.no_variance = {false, false, true};
    const auto m = a.build<OneVarOrdinal>(three);
    EXPECT_EQ(m->components.size(), 2u);
    EXPECT_EQ(m->mean_level, 1u);
    EXPECT_EQ(kinds(sem::tune_results(m->tune_records)), (std::vector<int>{0, 4, 4, 7}));
    EXPECT_EQ(m->sdLatentMeans(), (std::vector<const double*>{nullptr, nullptr}));
  }
  nested_levels one({});
  {
    // The centring constant is the observed mean: the sampler's filler 0 at
    // a missing unit is no category.
    model_arguments a = ordinal_arguments(one, cycling(30, 3));
    const double observed_mean = (arma::accu(a.values) - a.values(4, 0)) / 29.0;
    a.values(4, 0) = 0.0;
    a.missing = {4};
    EXPECT_DOUBLE_EQ(a.build<OneVarOrdinal>(one)->category_mean, observed_mean);
  }
  model_arguments wrong = ordinal_arguments(one, cycling(30, 3));
  wrong.kind = 0;
  try {
    wrong.build<OneVarOrdinal>(one);
    ADD_FAILURE() << "no error";
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Only Ordinal variables supported!");
  }
}

TEST(OneVarOrdinal, LatentMeanLinkSumsTheVariancesOfTheLevelsBelow) {
  nested_levels three({blocks(6, 4), blocks(3, 2)});
  const auto m = ordinal_arguments(three, cycling(24, 4)).build<OneVarOrdinal>(three);
  m->level_variances = {0.5, 0.7, 0.9};
  const arma::Col<double> v{-0.3, 0.4, 1.1};
  struct row {
    int k;
    double variance;
  };
  for (const row& r : std::vector<row>{{0, 0.5}, {1, 0.5}, {2, 1.2}}) {
    const arma::Mat<double> expected = m->own().pnorm(v, r.variance);
    EXPECT_TRUE(arma::approx_equal(m->latentMeanLink(v, r.k), expected, "absdiff", 1e-15)) << r.k;
  }
}

TEST(OneVarOrdinal, ParametersEndWithTheThresholds) {
  nested_levels two({blocks(5, 6)});
  model_arguments a = ordinal_arguments(two, cycling(30, 3));
  a.predictors = {arma::Col<uword>{1, 2}, arma::Col<uword>{3}};
  const auto m = a.build<OneVarOrdinal>(two);
  const arma::Col<double> p = m->params();
  EXPECT_EQ(p.n_elem, 8u);
  EXPECT_EQ(m->numParams(), 8u);
  EXPECT_EQ(m->n_estimated(), 6u);
  EXPECT_EQ(m->numThresh(), 2u);
  EXPECT_EQ(p[0], m->grand_mean);
  EXPECT_EQ(p[3], 1.0);  // the level-0 variance
  EXPECT_EQ(p[6], 0.0);
  EXPECT_EQ(p[7], m->own().threshold_values[1]);
  EXPECT_EQ(kinds(m->tuneResults()), (std::vector<int>{0, 4, 7, 5}));
}

TEST(OneVarOrdinal, TuningWithoutOutcomeModelsStillAdaptsTheThresholdStep) {
  nested_levels one({});
  const auto m = ordinal_arguments(one, cycling(30, 4)).build<OneVarOrdinal>(one);
  const auto rate_zero = [&] {
    m->own().tuning.accepted = 0;
    m->own().tuning.total = 10;
    m->tune_records[0].accepted = 0;
    m->tune_records[0].total = 10;
  };
  rate_zero();
  m->tune(false);
  EXPECT_LT(m->own().tuning.multiplier, 1.0);
  EXPECT_EQ(m->tune_records[0].multiplier, 1.5);
  rate_zero();
  m->tune(true);
  EXPECT_LT(m->tune_records[0].multiplier, 1.5);
}

TEST(OneVarOrdinal, AnOutcomeModelTakesTheOwnLevelStepOver) {
  nested_levels one({});
  const auto m = ordinal_arguments(one, cycling(30, 4)).build<OneVarOrdinal>(one);
  const arma::Mat<double> X(30, 0);
  const auto at_construction = m->own().tuning.total;
  m->drawComponent(X);
  const auto counted = m->own().tuning.total;
  EXPECT_GT(counted, at_construction);
  const auto push = m->setScoreFunction();
  EXPECT_TRUE(m->score_function_set);
  const arma::Mat<double> scores = m->own().scores;
  const arma::Col<double> thresholds = m->own().threshold_values;
  m->drawComponent(X);
  EXPECT_EQ(m->own().tuning.total, counted);
  EXPECT_TRUE(arma::approx_equal(m->own().scores, scores, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->own().threshold_values, thresholds, "absdiff", 0.0));
  push(arma::Mat<double>(30, 1, arma::fill::value(-1.0)));
  EXPECT_TRUE(arma::all(m->own().observed == 1.0));
}

// The full conditional of mu given the top values a under the prior
// N(0, muPrior): mean a (n / s2) / (n / s2 + 1 / muPrior), variance the inverse.
TEST(OneVarOrdinal, GibbsGrandMeanShrinksTowardZeroUnderItsPrior) {
  nested_levels one({});
  const double saved = OneVarOrdinal::muPrior;
  for (const double prior : {5.0, 0.01}) {
    SCOPED_TRACE(prior);
    OneVarOrdinal::muPrior = prior;
    const auto m = ordinal_arguments(one, cycling(100, 3)).build<OneVarOrdinal>(one);
    m->own().scores.col(0) += 0.8;  // a clearly away from 0
    const double a = arma::mean(m->own().scores.col(0));
    const double precision = 100.0 + 1.0 / prior;
    const uword N = 20000;
    arma::vec draws(N);
    const arma::Mat<double> X(100, 0);
    for (uword k = 0; k < N; ++k) {
      m->drawGrandMean(X);
      draws[k] = m->grand_mean;
    }
    const double variance = 1.0 / precision;
    EXPECT_NEAR(arma::mean(draws), a * 100.0 / precision, 4 * std::sqrt(variance / N));
    EXPECT_NEAR(arma::var(draws), variance, 4 * variance * std::sqrt(2.0 / N));
  }
  OneVarOrdinal::muPrior = saved;
}

// Outcome models of a fixed answer: NaN for every matrix but the working data
// refuses each proposal, 0 everywhere leaves the priors to decide.
class ConstantOutcomes : public sem_test::FakeEstimator {
 public:
  bool nan_proposals = false;
  const arma::Mat<double>* own = nullptr;
  arma::Col<double> computeLL(const arma::Mat<double>& data, const int&) const override {
    return arma::Col<double>(data.n_rows,
                             arma::fill::value(nan_proposals && &data != own ? arma::datum::nan : 0.0));
  }
  double computeLL(const arma::Mat<double>& data) const override {
    return nan_proposals && &data != own ? arma::datum::nan : 0.0;
  }
};

TEST(OneVarOrdinal, MetropolisGrandMeanMovesTheCategoryMeanWithIt) {
  nested_levels one({});
  const auto m = ordinal_arguments(one, cycling(40, 4)).build<OneVarOrdinal>(one);
  m->centering_kind = 2;
  const arma::Mat<double> X(40, 0);
  arma::Mat<double> data(40, 1);
  data.col(0) = m->data();
  ConstantOutcomes outcomes;
  outcomes.nan_proposals = true;
  outcomes.own = &data;
  const double mu = m->grand_mean, g = m->category_mean;
  m->drawGrandMean(outcomes, X, data, {});
  EXPECT_EQ(m->grand_mean, mu);
  EXPECT_EQ(m->category_mean, g);
  EXPECT_EQ(m->tune_records.back().total, 1u);
  EXPECT_EQ(m->tune_records.back().accepted, 0u);

  outcomes.nan_proposals = false;
  for (int k = 0; k < 20 && m->tune_records.back().accepted == 0; ++k)
    m->drawGrandMean(outcomes, X, data, {});
  ASSERT_GT(m->tune_records.back().accepted, 0u);
  double total = 0.0;
  for (const double v : m->level_variances) total += v;
  EXPECT_DOUBLE_EQ(m->category_mean, m->own().pnorm(m->grand_mean, total));
}

// Two levels, 4 clusters of 5: what the outcome models read per centring.
TEST(OneVarOrdinal, HandsCategoryScaleValuesToTheOutcomeModelsPerCentring) {
  nested_levels two({blocks(4, 5)});
  const auto m = ordinal_arguments(two, cycling(20, 4)).build<OneVarOrdinal>(two);
  m->level_variances = {0.8, 0.3};
  m->category_mean = 2.4;
  const arma::Col<double> v_cat = m->own().observed;
  const arma::Col<double> s1 = m->components[1]->scores.col(0);
  const arma::Col<double> L1 = m->own().pnorm(s1, 0.8);
  const arma::Col<uword>& cluster = two.parent[0];
  const arma::Col<double> L1_rows = L1.elem(cluster);
  struct row {
    int centring;
    arma::Col<double> data, means;
  };
  const std::vector<row> rows = {
      {1, v_cat, L1_rows},
      {2, v_cat - 2.4, L1_rows - 2.4},
      {3, v_cat - L1_rows, L1_rows - 2.4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.centring);
    m->centering_kind = r.centring;
    m->means_kind = r.centring;
    EXPECT_TRUE(arma::approx_equal(m->data(), arma::mat(r.data), "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(m->latentMeans(), arma::mat(r.means), "absdiff", 1e-12));
  }
  EXPECT_TRUE(arma::approx_equal(m->dev(1), arma::mat(L1 - 2.4), "absdiff", 1e-12));
  EXPECT_EQ(m->getLatent().n_cols, 2u);
  EXPECT_TRUE(arma::approx_equal(m->uncenteredData(), arma::mat(v_cat), "absdiff", 0.0));
  m->means_kind = 0;
  EXPECT_THROW(m->latentMeans(), error_debug);
  EXPECT_THROW(m->dev(2), error_debug);

  // A variable of the top level: no latent means, its own values' expected
  // categories under within-cluster centring.
  nested_levels one({});
  const auto top = ordinal_arguments(one, cycling(12, 3)).build<OneVarOrdinal>(one);
  top->centering_kind = 3;
  top->means_kind = 1;
  EXPECT_EQ(top->latentMeans().n_cols, 0u);
  EXPECT_EQ(top->getLatent().n_cols, 1u);
  const arma::Col<double> s0 = top->own().scores.col(0);
  const arma::Col<double> expected = top->own().pnorm(s0, top->level_variances[0]) -
                                     top->category_mean;
  EXPECT_TRUE(arma::approx_equal(top->data(), arma::mat(expected), "absdiff", 1e-12));
}

TEST(OneVarOrdinal, DebugPrintShowsTheOrdinalKind) {
  nested_levels one({});
  const auto m = ordinal_arguments(one, cycling(12, 3)).build<OneVarOrdinal>(one);
  std::ostringstream os;
  m->print_debug(os);
  EXPECT_NE(os.str().find("TYPE       = 1\n"), std::string::npos) << os.str();
  EXPECT_NE(os.str().find("NOMINAL    = 0\n"), std::string::npos) << os.str();
}

// Probability of each category under a latent N(mean, 1).
arma::vec interval_probabilities(const arma::Col<double>& t, double mean) {
  const uword Q = t.n_elem + 1;
  arma::vec p(Q);
  for (uword c = 0; c < Q; ++c) {
    const double upper = c + 1 < Q ? phi(t[c] - mean) : 1.0;
    const double lower = c > 0 ? phi(t[c - 1] - mean) : 0.0;
    p[c] = upper - lower;
  }
  return p;
}

// Without outcome models a missing unit's category is drawn from the interval
// probabilities of its latent N(cm, 1).
TEST(OneVarOrdinal, ImputedCategoriesFollowTheIntervalProbabilitiesOfTheirLatentMean) {
  nested_levels one({});
  model_arguments a = ordinal_arguments(one, cycling(40, 4));
  a.missing = {7};
  const auto m = a.build<OneVarOrdinal>(one);
  m->grand_mean = 0.6;
  const arma::Col<double> t = m->own().threshold_values;
  const arma::Mat<double> X(40, 0);
  const uword N = 20000;
  arma::vec counts(4, arma::fill::zeros);
  for (uword k = 0; k < N; ++k) {
    m->drawImputation(X);
    counts[static_cast<uword>(m->own().observed[7]) - 1] += 1;
  }
  const arma::vec p = interval_probabilities(t, 0.6);
  for (uword c = 0; c < 4; ++c)
    EXPECT_NEAR(counts[c] / N, p[c], 4 * std::sqrt(p[c] * (1 - p[c]) / N)) << c;
}

// A held normal outcome y = b0 + b1 x + e reads the category x: the imputed
// category's law is the interval probability times N(y; b0 + b1 c, s2),
// normalised.
class HeldNormalOutcome : public sem_test::FakeEstimator {
 public:
  double b0 = 0.5, b1 = 1.5, variance = 0.8;
  arma::Col<double> computeLL(const arma::Mat<double>& data, const int&) const override {
    arma::Col<double> out(data.n_rows);
    for (uword i = 0; i < data.n_rows; ++i) {
      const double r = data(i, 1) - b0 - b1 * data(i, 0);
      out[i] = -0.5 * std::log(2 * arma::datum::pi * variance) - 0.5 * r * r / variance;
    }
    return out;
  }
  double computeLL(const arma::Mat<double>& data) const override {
    return arma::accu(computeLL(data, 0));
  }
};

TEST(OneVarOrdinal, ImputationWithAnOutcomeModelWeighsItsLikelihood) {
  nested_levels one({});
  model_arguments a = ordinal_arguments(one, cycling(40, 4));
  a.missing = {7};
  const auto m = a.build<OneVarOrdinal>(one);
  m->centering_kind = 1;
  m->grand_mean = 0.3;
  arma::Mat<double> data(40, 2);
  data.col(0) = m->data();
  data.col(1).fill(4.0);
  HeldNormalOutcome outcome;
  const arma::Mat<double> X(40, 0);
  const uword N = 50000;
  arma::mat indicators(N, 4, arma::fill::zeros);
  for (uword k = 0; k < N; ++k) {
    m->drawImputation(outcome, data, X);
    data.col(0) = m->data();
    indicators(k, static_cast<uword>(data(7, 0)) - 1) = 1.0;
  }
  arma::vec p = interval_probabilities(m->own().threshold_values, 0.3);
  for (uword c = 0; c < 4; ++c) {
    const double r = 4.0 - outcome.b0 - outcome.b1 * static_cast<double>(c + 1);
    p[c] *= std::exp(-0.5 * r * r / outcome.variance);
  }
  p /= arma::accu(p);
  for (uword c = 0; c < 4; ++c) {
    const auto est = batch_moments(indicators.col(c), 1);
    EXPECT_NEAR(est.mean.value, p[c], 4 * est.mean.mcse) << c;
  }
  EXPECT_GT(m->tune_records[0].accepted, 0u);
  EXPECT_EQ(m->tune_records[0].total, N);
}

// The sweep's own-level step (the move of the thresholds and the grand mean
// along their ridge, latent values) and the imputation together, one level:
// the missing unit's category, the grand mean and the first free threshold
// follow their joint posterior with the two free thresholds (flat on
// ordered thresholds, N(0, muPrior) on the grand mean), by quadrature over
// (mu, t1, t2). After a threshold move the imputed latent value still lies
// in the category the outcome model reads.
TEST(OneVarOrdinal, ImputationAndThresholdMoveKeepTheJointPosterior) {
  nested_levels one({});
  const arma::Mat<double> values = cycling(40, 4);
  model_arguments a = ordinal_arguments(one, values);
  a.missing = {7};
  const auto m = a.build<OneVarOrdinal>(one);
  m->centering_kind = 1;
  m->grand_mean = 0.3;
  arma::Mat<double> data(40, 2);
  data.col(0) = m->data();
  data.col(1).fill(4.0);
  HeldNormalOutcome outcome;
  const arma::Mat<double> X(40, 0);

  // Every unit shares the latent mean mu, so the observed units enter by
  // their counts per category.
  arma::vec counts(4, arma::fill::zeros);
  for (uword i = 0; i < 40; ++i)
    if (i != 7) counts[static_cast<uword>(values(i, 0)) - 1] += 1.0;
  // Quadrature of p(mu, t1, t2, c) on a midpoint grid over 0 < t1 < t2.
  arma::vec reference(4, arma::fill::zeros);
  double t1_mean = 0.0, mu_mean = 0.0, total = 0.0;
  const double h = 0.02;
  for (double mu = -1.0 + h / 2; mu < 2.6; mu += h) {
    for (double t1 = h / 2; t1 < 3.5; t1 += h) {
      for (double t2 = t1 + h / 2; t2 < 5.0; t2 += h) {
        const arma::Col<double> t{0.0, t1, t2};
        const arma::vec p = interval_probabilities(t, mu);
        double log_observed = -0.5 * mu * mu / OneVarOrdinal::muPrior;
        for (uword c = 0; c < 4; ++c) log_observed += counts[c] * std::log(p[c]);
        for (uword c = 0; c < 4; ++c) {
          const double r = 4.0 - outcome.b0 - outcome.b1 * static_cast<double>(c + 1);
          const double w = std::exp(log_observed + 40.0 - 0.5 * r * r / outcome.variance) * p[c];
          reference[c] += w;
          t1_mean += w * t1;
          mu_mean += w * mu;
          total += w;
        }
      }
    }
  }
  reference /= total;
  t1_mean /= total;
  mu_mean /= total;

  const uword burn = 1000, N = 40000;
  arma::mat draws(N, 6, arma::fill::zeros);
  uword inconsistent = 0;
  for (uword k = 0; k < burn + N; ++k) {
    m->drawComponent(X);
    if (m->own().category_of(m->own().scores(7, 0)) != data(7, 0)) ++inconsistent;
    m->drawImputation(outcome, data, X);
    data.col(0) = m->data();
    if (k < burn && k % 250 == 249) m->tune(false);
    if (k < burn) continue;
    draws(k - burn, static_cast<uword>(data(7, 0)) - 1) = 1.0;
    draws(k - burn, 4) = m->own().threshold_values[1];
    draws(k - burn, 5) = m->grand_mean;
  }
  EXPECT_EQ(inconsistent, 0u);
  EXPECT_GT(m->own().tuning.accepted, N / 10);
  for (uword c = 0; c < 4; ++c) {
    const auto est = batch_moments(draws.col(c), 1);
    EXPECT_NEAR(est.mean.value, reference[c], 4 * est.mean.mcse) << c;
  }
  const auto t1 = batch_moments(draws.col(4), 1);
  EXPECT_NEAR(t1.mean.value, t1_mean, 4 * t1.mean.mcse);
  const auto mu = batch_moments(draws.col(5), 1);
  EXPECT_NEAR(mu.mean.value, mu_mean, 4 * mu.mean.mcse);
}

// Outcome models that answer 0 for every unit and keep the last matrix other
// than the working data they were given: the proposal as they read it (per
// unit of a level in `level_proposal`).
class RecordingOutcomes : public sem_test::FakeEstimator {
 public:
  const nested_levels* levels;
  const arma::Mat<double>* own = nullptr;
  mutable arma::Mat<double> proposal, level_proposal;
  explicit RecordingOutcomes(const nested_levels& l) : levels(&l) {}
  arma::Col<double> computeLL(const arma::Mat<double>& data, const int& level) const override {
    if (&data != own) proposal = level_proposal = data;
    return arma::Col<double>(levels->units_at(static_cast<unsigned>(level)), arma::fill::zeros);
  }
  double computeLL(const arma::Mat<double>& data) const override {
    if (&data != own) proposal = data;
    return 0.0;
  }
};

// Six clusters of five, two missing units; column 0 the variable, column 1
// its latent cluster mean.
struct written_fixture {
  nested_levels levels{{blocks(6, 5)}};
  std::unique_ptr<OneVarOrdinal> m;
  arma::Mat<double> data = arma::Mat<double>(30, 2);
  const arma::Mat<double> X0 = arma::Mat<double>(30, 0), X1 = arma::Mat<double>(6, 0);
  RecordingOutcomes outcomes{levels};

  written_fixture(int centring, int means) {
    model_arguments a = ordinal_arguments(levels, cycling(30, 4));
    a.missing = {3, 8};
    m = a.build<OneVarOrdinal>(levels);
    m->centering_kind = centring;
    m->means_kind = means;
    data.col(0) = m->data();
    data.col(1) = m->latentMeans();
    outcomes.own = &data;
  }
};

// The Metropolis forms write on the category scale what the outcome models
// read: expected category values of the proposed cluster values, centred as
// asked; the category values under the proposed grand mean's centre; the
// categories of the proposed latent values.
TEST(OneVarOrdinal, MetropolisFormsWriteCategoryScaleProposalsWhereTheOutcomeModelsRead) {
  for (const int means : {1, 2, 3}) {
    SCOPED_TRACE(means);
    written_fixture f(means == 3 ? 3 : 1, means);
    const arma::Col<double> before = f.m->components[1]->scores.col(0);
    // The threshold move that follows the level step held off: the level
    // step's proposal is what the outcome models read last.
    f.m->score_function_set = true;
    f.m->drawComponent(f.outcomes, f.data, {1}, 1, f.X1, f.X0);
    f.m->score_function_set = false;
    const arma::Col<double> after = f.m->components[1]->scores.col(0);
    const arma::Col<double> L = f.m->own().pnorm(after, f.m->level_variances[0]);
    const double g = means == 1 ? 0.0 : f.m->category_mean;
    uword moved = 0;
    for (uword i = 0; i < 30; ++i) {
      const uword k = f.levels.parent[0][i];
      if (after[k] == before[k]) continue;
      ++moved;
      EXPECT_NEAR(f.outcomes.level_proposal(i, 1), L[k] - g, 1e-12) << i;
      if (means == 3) {
        EXPECT_NEAR(f.outcomes.level_proposal(i, 0), f.m->own().observed[i] - L[k], 1e-12);
      }
    }
    EXPECT_GT(moved, 0u);
  }

  written_fixture f(2, 2);
  for (int k = 0; k < 20 && f.m->tune_records.back().accepted == 0; ++k)
    f.m->drawGrandMean(f.outcomes, f.X1, f.data, {1});
  ASSERT_GT(f.m->tune_records.back().accepted, 0u);
  const double g = f.m->category_mean;
  const arma::Col<double> L1 =
      f.m->own().pnorm(f.m->components[1]->scores.col(0), f.m->level_variances[0]);
  for (uword i = 0; i < 30; ++i) {
    EXPECT_NEAR(f.outcomes.proposal(i, 0), f.m->own().observed[i] - g, 1e-12) << i;
    EXPECT_NEAR(f.outcomes.proposal(i, 1), L1[f.levels.parent[0][i]] - g, 1e-12) << i;
  }

  written_fixture imputed(1, 1);
  const arma::Col<double> latent = imputed.m->own().scores.col(0);
  imputed.m->drawImputation(imputed.outcomes, imputed.data, imputed.X0);
  for (const uword i : {3u, 8u}) {
    const double x = imputed.outcomes.proposal(i, 0);
    EXPECT_TRUE(x == 1.0 || x == 2.0 || x == 3.0 || x == 4.0) << x;
    if (imputed.m->own().scores(i, 0) != latent[i]) {
      EXPECT_EQ(x, imputed.m->own().observed[i]);
    }
  }
}

// Outcome models that refuse every proposal (NaN for any matrix but the
// working data) and keep each whole data set the threshold move hands them.
class RefusingReader : public sem_test::FakeEstimator {
 public:
  const nested_levels* levels;
  const arma::Mat<double>* own = nullptr;
  mutable std::vector<arma::Mat<double>> read;
  explicit RefusingReader(const nested_levels& l) : levels(&l) {}
  arma::Col<double> computeLL(const arma::Mat<double>& data, const int& level) const override {
    return arma::Col<double>(levels->units_at(static_cast<unsigned>(level)),
                             arma::fill::value(&data == own ? 0.0 : arma::datum::nan));
  }
  double computeLL(const arma::Mat<double>& data) const override {
    if (&data != own) read.push_back(data);
    return &data == own ? 0.0 : arma::datum::nan;
  }
};

// Where the outcome models read expected category values, the threshold
// move after the level-1 step weighs them: it first hands them the chain's
// own state, written as the variable hands it over (centred values, cluster
// means per centring), then one data set per proposal; refused, nothing moves.
TEST(OneVarOrdinal, TheThresholdMoveHandsTheOutcomeModelsWhatTheyRead) {
  for (const int means : {1, 2, 3}) {
    SCOPED_TRACE(means);
    written_fixture f(means == 3 ? 3 : 1, means);
    RefusingReader outcomes(f.levels);
    outcomes.own = &f.data;
    const arma::Col<double> thresholds = f.m->own().threshold_values;
    const double mu = f.m->grand_mean;
    f.m->drawComponent(outcomes, f.data, {1}, 1, f.X1, f.X0);
    EXPECT_TRUE(arma::approx_equal(f.m->own().threshold_values, thresholds, "absdiff", 0.0));
    EXPECT_EQ(f.m->grand_mean, mu);
    ASSERT_GE(outcomes.read.size(), 2u);
    const arma::Mat<double>& first = outcomes.read.front();
    EXPECT_TRUE(arma::approx_equal(first.col(0), f.m->data().col(0), "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(first.col(1), f.m->latentMeans().col(0), "absdiff", 1e-12));
  }
}

TEST(OneVarOrdinal, StepsAllocateNothingOnceSized) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  written_fixture f(2, 3);
  const arma::Col<uword> mean_columns = {1};
  const auto sweep = [&] {
    f.m->drawComponent(f.X0);
    one_var_test::gibbs_steps(*f.m, f.X0, f.X1);
  };
  sweep();
  EXPECT_EQ(counting::allocations_of(sweep), 0);

  // The six cluster likelihoods live inside the returned column; the
  // imputation's 30 would not, so it is left to the benchmark.
  const auto metropolis = [&] {
    f.m->drawGrandMean(f.outcomes, f.X1, f.data, mean_columns);
    f.m->drawComponent(f.outcomes, f.data, mean_columns, 1, f.X1, f.X0);
  };
  metropolis();
  EXPECT_EQ(counting::allocations_of(metropolis), 0);
}

}  // namespace
}  // namespace velto
