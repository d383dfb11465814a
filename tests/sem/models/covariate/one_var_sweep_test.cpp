// The continuous covariate model's draws: each Gibbs form against its full
// conditional, each Metropolis form against the product of its prior and a
// held normal outcome model, what the Metropolis forms write for the outcome
// models, and the steps' allocations.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "allocation_count.hpp"
#include "app/run_draws.hpp"
#include "core/centering.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/covariate/component.hpp"
#include "sem/models/covariate/one_var.hpp"
#include "sem/models/covariate/one_var_fixtures.hpp"

namespace velto {
namespace {

using arma::uword;
using one_var_test::column;
using one_var_test::model_arguments;
using one_var_test::nested_levels;
using sem::OneVar;
using testing_support::batch_moments;

double log_normal(double x, double mean, double variance) {
  return -0.5 * std::log(2.0 * arma::datum::pi * variance) -
         0.5 * (x - mean) * (x - mean) / variance;
}

// The outcome models as one held normal regression y = b0 + b1 x + e: per
// unit of a level, the summed log density of y at the unit's rows, with x
// read from the data it is given. `nan_proposals` answers NaN for every
// matrix other than `own`, the working data.
class HeldOutcome : public sem_test::FakeEstimator {
 public:
  const nested_levels* levels;
  uword x_column = 0, y_column = 3;
  double b0 = 0.5, b1 = 1.5, variance = 0.8;
  bool nan_proposals = false;
  const arma::Mat<double>* own = nullptr;

  explicit HeldOutcome(const nested_levels& l) : levels(&l) {}

  /// Mean and variance of the normal law of x under its own model's normal
  /// prior and n rows of y whose sum is `y_sum`.
  std::pair<double, double> posterior(double prior_mean, double prior_variance, double n,
                                      double y_sum) const {
    const double precision = 1.0 / prior_variance + n * b1 * b1 / variance;
    return {(prior_mean / prior_variance + b1 * (y_sum - n * b0) / variance) / precision,
            1.0 / precision};
  }

  arma::Col<double> computeLL(const arma::Mat<double>& data, const int& level) const override {
    const unsigned at = static_cast<unsigned>(level);
    arma::Col<double> out(levels->units_at(at), arma::fill::zeros);
    for (uword i = 0; i < data.n_rows; ++i) out[at == 0 ? i : levels->rows[at][i]] += row_ll(data, i);
    if (nan_proposals && &data != own) out.fill(arma::datum::nan);
    return out;
  }
  double computeLL(const arma::Mat<double>& data) const override {
    double sum = 0.0;
    for (uword i = 0; i < data.n_rows; ++i) sum += row_ll(data, i);
    return nan_proposals && &data != own ? arma::datum::nan : sum;
  }

 private:
  double row_ll(const arma::Mat<double>& data, uword i) const {
    return log_normal(data(i, y_column), b0 + b1 * data(i, x_column), variance);
  }
};

// Two levels: 12 rows in clusters of 3, 1, 4, 2 and 2 units, a design of an
// intercept-free slope at each level, values and y set by formula.
struct two_levels {
  nested_levels levels{{{0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 4, 4}}};
  arma::Mat<double> X0, X1, data;
  std::unique_ptr<OneVar> m;

  explicit two_levels(arma::Col<uword> missing = {}, int seed = 11) {
    const uword n = levels.n();
    arma::Mat<double> values(n, 1);
    X0.set_size(n, 1);
    data.set_size(n, 4);
    for (uword i = 0; i < n; ++i) {
      const double t = static_cast<double>(i);
      values(i, 0) = 1.0 + std::sin(1.7 * t);
      X0(i, 0) = std::cos(0.9 * t);
      data(i, 3) = 2.0 + std::cos(2.3 * t);  // y
    }
    X1 = column({0.3, -1.1, 0.6, 1.4, -0.2});
    model_arguments a(levels, values);
    a.predictors = {arma::Col<uword>{0}, arma::Col<uword>{1}};
    a.missing = std::move(missing);
    a.record = {0.7, 0.4};
    a.seed = seed;
    m = a.build(levels);
    m->components[0]->coefficients(0, 0) = 0.4;
    m->components[1]->coefficients(0, 0) = -0.6;
    m->grand_mean = 1.2;
    data.col(0) = m->data();
    data.cols(1, 2).fill(-7777.0);  // cluster-mean columns
  }
};

TEST(OneVarSweep, ClusterValuesFollowTheirConditionalAndAnEmptyClusterItsPrior) {
  two_levels f;
  // A sixth cluster without units.
  f.levels.counts[0] = 6;
  f.levels.units[0] = one_var_test::selector(arma::conv_to<arma::vec>::from(f.levels.parent[0]),
                                             arma::regspace<arma::vec>(0, 5));
  model_arguments a(f.levels, f.m->uncenteredData());
  a.predictors = {arma::Col<uword>{0}, arma::Col<uword>{1}};
  a.record = {0.7, 0.4};
  const auto m = a.build(f.levels);
  m->components[0]->coefficients(0, 0) = 0.4;
  m->components[1]->coefficients(0, 0) = -0.6;
  m->grand_mean = 1.2;
  const arma::Mat<double> X1 = arma::join_cols(f.X1, column({0.9}));

  // The closed form: residuals of level 0 summed per cluster.
  const arma::Col<double> r = m->uncenteredData() - 0.4 * f.X0.col(0);
  const std::vector<double> sizes = {3, 1, 4, 2, 2, 0};
  arma::Col<double> S(6, arma::fill::zeros);
  for (uword i = 0; i < r.n_elem; ++i) S[f.levels.parent[0][i]] += r[i];
  const double tau2 = 0.4, sigma2 = 0.7;

  const int N = 20000;
  arma::Mat<double> draws(6, N);
  for (int t = 0; t < N; ++t) {
    m->drawComponent(1, X1, f.X0);
    draws.col(t) = m->components[1]->scores.col(0);
  }
  for (uword k = 0; k < 6; ++k) {
    const double prior_mean = -0.6 * X1(k, 0) + 1.2;
    const double d = sizes[k] * tau2 + sigma2;
    const double mean = (tau2 * S[k] + sigma2 * prior_mean) / d;
    const double variance = tau2 * sigma2 / d;
    EXPECT_NEAR(arma::mean(draws.row(k)), mean, 4.0 * std::sqrt(variance / N)) << k;
    EXPECT_NEAR(arma::var(draws.row(k)), variance, 4.0 * variance * std::sqrt(2.0 / N)) << k;
  }
}

TEST(OneVarSweep, TheGrandMeanFollowsItsFlatPriorConditional) {
  two_levels f;
  const arma::Col<double> r = f.m->components[1]->scores.col(0) + 0.6 * f.X1.col(0);
  const double variance = f.m->components[1]->sigma2() / 5.0;
  const int N = 20000;
  arma::Col<double> draws(N);
  for (int t = 0; t < N; ++t) {
    f.m->drawGrandMean(f.X1);
    draws[t] = f.m->grand_mean;
  }
  EXPECT_NEAR(arma::mean(draws), arma::mean(r), 4.0 * std::sqrt(variance / N));
  EXPECT_NEAR(arma::var(draws), variance, 4.0 * variance * std::sqrt(2.0 / N));
}

TEST(OneVarSweep, MissingUnitsAreDrawnAroundTheirClusterOrTheGrandMean) {
  // Two parts: around the cluster value; one part: around the grand mean.
  for (const bool single : {false, true}) {
    nested_levels levels({{0, 0, 1, 1, 1}});
    model_arguments a(levels, column({1.0, 2.0, 3.0, 4.0, 5.0}));
    a.predictors = {arma::Col<uword>{0}, arma::Col<uword>()};
    a.missing = {1, 3};
    a.record = {0.5, 0.5};
    if (single) a.no_variance = {false, true};
    const auto m = a.build(levels);
    m->components[0]->coefficients(0, 0) = 2.0;
    m->grand_mean = -3.0;
    const arma::Mat<double> X0 = column({0.1, 0.2, 0.3, 0.4, 0.5});
    const double above1 = single ? -3.0 : 1.5, above3 = single ? -3.0 : 4.0;

    const int N = 20000;
    arma::Mat<double> draws(2, N);
    for (int t = 0; t < N; ++t) {
      m->drawImputation(X0);
      draws(0, t) = m->components[0]->scores(1, 0);
      draws(1, t) = m->components[0]->scores(3, 0);
    }
    const double v = 0.5;
    EXPECT_NEAR(arma::mean(draws.row(0)), 0.4 + above1, 4.0 * std::sqrt(v / N)) << single;
    EXPECT_NEAR(arma::mean(draws.row(1)), 0.8 + above3, 4.0 * std::sqrt(v / N)) << single;
    EXPECT_NEAR(arma::var(draws.row(1)), v, 4.0 * v * std::sqrt(2.0 / N)) << single;
    // Observed units keep their values.
    EXPECT_EQ(m->components[0]->scores(2, 0), 3.0);
  }
}

TEST(OneVarSweep, ACompleteVariableOnlyRecomputesItsVariances) {
  two_levels f;
  f.m->components[0]->residual_variance = 0.5;
  f.m->components[1]->residual_variance = 0.25;
  const Random before = *f.m->rng;
  f.m->drawImputation(f.X0);
  const arma::Col<double> fit = 0.4 * f.X0.col(0);
  const double level0 = 0.5 + arma::dot(fit, fit) / 12.0;
  EXPECT_DOUBLE_EQ(f.m->level_variances[0], level0);
  EXPECT_DOUBLE_EQ(f.m->total_sd, std::sqrt(level0 + 0.4));
  HeldOutcome outcomes(f.levels);
  f.m->drawImputation(outcomes, f.data, f.X0);
  Random twin = before;
  EXPECT_EQ(f.m->rng->rnorm(), twin.rnorm()) << "a draw was consumed";

  // Under within-cluster centring the outcome models see the own level only.
  f.m->centering_kind = static_cast<int>(lm::cwc);
  f.m->drawComponent(1, f.X1, f.X0);
  EXPECT_DOUBLE_EQ(f.m->level_variances[1], 0.4);
  f.m->drawImputation(f.X0);
  EXPECT_DOUBLE_EQ(f.m->total_sd, std::sqrt(level0));
}

TEST(OneVarSweep, EachPartsCoefficientsAreDrawnAroundTheLevelAbove) {
  two_levels f;
  for (const uword l : {0u, 1u}) {
    const sem::Component& part = *f.m->components[l];
    sem::Component twin(part.scores, std::make_shared<Random>(*f.m->rng), 1, 2, part.residual_variance);
    twin.residual_variance = part.residual_variance;
    const arma::Mat<double> offset =
        l == 0 ? arma::Mat<double>(f.m->components[1]->scores.rows(f.levels.parent[0]))
               : arma::Mat<double>(5, 1, arma::fill::value(1.2));
    const arma::Mat<double>& X = l == 0 ? f.X0 : f.X1;
    twin.draw(X, offset);
    f.m->drawParam(static_cast<unsigned>(l), X);
    EXPECT_EQ(part.coefficients(0, 0), twin.coefficients(0, 0)) << l;
    EXPECT_EQ(part.residual_variance, twin.residual_variance) << l;
  }
}

// A Metropolis form that sees the held outcome: its chain's mean and
// variance against the normal closed form, with batch-means errors.
void expect_normal(const arma::vec& draws, double mean, double variance, const std::string& what) {
  const auto m = batch_moments(draws, 1, 50);
  EXPECT_NEAR(m.mean.value, mean, 4.0 * m.mean.mcse) << what;
  EXPECT_NEAR(m.sd.value, std::sqrt(variance), 4.0 * m.sd.mcse) << what;
}

// y = b0 + b1 x + e with x missing: the precision of x adds b1^2 / var(e)
// to that of its own model.
TEST(OneVarSweep, MetropolisImputationMeetsTheHeldOutcomeModel) {
  two_levels f({2, 7});
  HeldOutcome outcomes(f.levels);
  outcomes.own = &f.data;
  const double s2 = f.m->components[0]->sigma2();
  const int N = 40000;
  arma::Mat<double> draws(2, N);
  for (int t = 0; t < N; ++t) {
    f.m->drawImputation(outcomes, f.data, f.X0);
    f.data.col(0) = f.m->data();
    draws(0, t) = f.m->components[0]->scores(2, 0);
    draws(1, t) = f.m->components[0]->scores(7, 0);
  }
  const uword units[2] = {2, 7};
  for (uword j = 0; j < 2; ++j) {
    const uword i = units[j];
    const double cm = 0.4 * f.X0(i, 0) + f.m->components[1]->scores(f.levels.parent[0][i], 0);
    const auto [mean, variance] = outcomes.posterior(cm, s2, 1.0, f.data(i, 3));
    expect_normal(draws.row(j).t(), mean, variance, "unit " + std::to_string(i));
  }
  EXPECT_EQ(f.m->tune_records[0].total, 2u * N);
}

TEST(OneVarSweep, MetropolisClusterValuesMeetTheHeldOutcomeThroughTheirMeanColumn) {
  two_levels f;
  f.m->means_kind = static_cast<int>(lm::noc);
  HeldOutcome outcomes(f.levels);
  outcomes.own = &f.data;
  outcomes.x_column = 1;
  const arma::Col<uword> mean_columns = {1};
  f.data.col(1) = f.m->latentMeans();
  // The conditional of the Gibbs form, taken before the chain moves.
  const arma::Col<double> r = f.m->uncenteredData() - 0.4 * f.X0.col(0);
  const double tau2 = f.m->components[1]->sigma2(), sigma2 = f.m->components[0]->sigma2();
  const int N = 40000;
  arma::Mat<double> draws(5, N);
  for (int t = 0; t < N; ++t) {
    f.m->drawComponent(outcomes, f.data, mean_columns, 1, f.X1, f.X0);
    f.data.col(1) = f.m->latentMeans();
    draws.col(t) = f.m->components[1]->scores.col(0);
  }
  for (uword k = 0; k < 5; ++k) {
    const arma::uvec rows = arma::find(f.levels.parent[0] == k);
    const double n_k = static_cast<double>(rows.n_elem);
    const double d = n_k * tau2 + sigma2;
    const double pm = (tau2 * arma::accu(r.elem(rows)) + sigma2 * (-0.6 * f.X1(k, 0) + 1.2)) / d;
    const double pv = tau2 * sigma2 / d;
    const arma::Col<double> y = f.data.col(3);
    const auto [mean, variance] = outcomes.posterior(pm, pv, n_k, arma::accu(y.elem(rows)));
    expect_normal(draws.row(k).t(), mean, variance, "cluster " + std::to_string(k));
  }
  EXPECT_EQ(f.m->tune_records[1].total, 5u * N);
}

TEST(OneVarSweep, MetropolisGrandMeanMeetsTheHeldOutcomeThroughTheCentredColumn) {
  two_levels f;
  f.m->centering_kind = static_cast<int>(lm::cgm);
  HeldOutcome outcomes(f.levels);
  outcomes.own = &f.data;
  f.data.col(0) = f.m->data();
  const arma::Col<double> r = f.m->components[1]->scores.col(0) + 0.6 * f.X1.col(0);
  const double s2 = f.m->components[1]->sigma2();
  const int N = 40000;
  arma::vec draws(N);
  for (int t = 0; t < N; ++t) {
    f.m->drawGrandMean(outcomes, f.X1, f.data, {});
    f.data.col(0) = f.m->data();
    draws[t] = f.m->grand_mean;
  }
  // Each row's y is normal in mu with mean w_i and variance var / b1^2.
  const arma::Col<double> s0 = f.m->uncenteredData();
  const arma::Col<double> w = s0 - (f.data.col(3) - outcomes.b0) / outcomes.b1;
  const double b2 = outcomes.b1 * outcomes.b1 / outcomes.variance;
  const double precision = 5.0 / s2 + 12.0 * b2;
  const double mean = (arma::accu(r) / s2 + b2 * arma::accu(w)) / precision;
  expect_normal(draws, mean, 1.0 / precision, "grand mean");
  EXPECT_EQ(f.m->tune_records[2].total, static_cast<std::uint64_t>(N));
}

// Without information from the outcome models the Metropolis imputation
// keeps the Gibbs law (every 20th draw, against the normal CDF).
TEST(OneVarSweep, AConstantLikelihoodLeavesTheImputationItsOwnLaw) {
  two_levels f({4});
  HeldOutcome flat(f.levels);
  flat.own = &f.data;
  flat.b1 = 0.0;  // y does not depend on x
  const double cm = 0.4 * f.X0(4, 0) + f.m->components[1]->scores(2, 0);
  const double sd = std::sqrt(f.m->components[0]->sigma2());
  std::vector<double> kept;
  for (int t = 0; t < 40000; ++t) {
    f.m->drawImputation(flat, f.data, f.X0);
    if (t % 20 == 19) kept.push_back(f.m->components[0]->scores(4, 0));
  }
  const double d = test::ks_statistic(
      kept, [&](double x) { return 0.5 * std::erfc(-(x - cm) / (sd * std::sqrt(2.0))); });
  EXPECT_LT(d, test::ks_critical(kept.size()));
}

TEST(OneVarSweep, ARatioThatIsNotANumberNeverAccepts) {
  two_levels f({0, 5, 9});
  f.m->means_kind = static_cast<int>(lm::cgm);
  f.m->centering_kind = static_cast<int>(lm::cgm);
  HeldOutcome outcomes(f.levels);
  outcomes.own = &f.data;
  outcomes.nan_proposals = true;
  const arma::Col<uword> mean_columns = {1};
  const arma::Col<double> before = arma::join_cols(f.m->params(), f.m->getLatent().col(0),
                                                   f.m->uncenteredData().col(0));
  f.m->drawComponent(outcomes, f.data, mean_columns, 1, f.X1, f.X0);
  f.m->drawGrandMean(outcomes, f.X1, f.data, mean_columns);
  f.m->drawImputation(outcomes, f.data, f.X0);
  const arma::Col<double> after = arma::join_cols(f.m->params(), f.m->getLatent().col(0),
                                                  f.m->uncenteredData().col(0));
  EXPECT_TRUE(arma::approx_equal(before, after, "absdiff", 0.0));
  // One try per missing unit, per cluster, and one for the grand mean.
  const std::vector<sem::tune_obj>& records = f.m->tune_records;
  EXPECT_EQ(records[0].total, 3u);
  EXPECT_EQ(records[1].total, 5u);
  EXPECT_EQ(records[2].total, 1u);
  for (const auto& record : records) EXPECT_EQ(record.accepted, 0u);
}

// What each Metropolis form writes into its copy of the data: after an
// accepted move the written columns hold what the read-outs give, the others
// are untouched.
TEST(OneVarSweep, MetropolisFormsWriteTheirProposalWhereTheOutcomeModelsReadIt) {
  // Three levels: 8 rows, 4 level-2 clusters of 2, 2 level-3 clusters of 2.
  nested_levels levels({{0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1}});
  const uword n = 8;
  const arma::Col<uword> means_cols = {1, 2};
  enum form { level, grand, impute };
  struct row {
    std::string what;
    form step;
    unsigned l;
    bool flag_top;  // two parts instead of three
    lm centring, means;
    std::vector<uword> written;  // 0: the variable, 1 and 2: its cluster means
  };
  const std::vector<row> rows = {
      {"level 1, means noc", level, 1, false, lm::noc, lm::noc, {1}},
      {"level 2, means noc", level, 2, false, lm::noc, lm::noc, {2}},
      {"level 1, means cgm", level, 1, false, lm::noc, lm::cgm, {1}},
      {"level 2, means cgm", level, 2, false, lm::noc, lm::cgm, {2}},
      {"level 1 below the top, means cwc", level, 1, false, lm::noc, lm::cwc, {1}},
      {"level 2 at the top, means cwc", level, 2, false, lm::noc, lm::cwc, {1, 2}},
      {"level 1 at the top, means cwc", level, 1, true, lm::noc, lm::cwc, {1}},
      {"level 1 of a cwc variable", level, 1, false, lm::cwc, lm::none, {0}},
      {"level 1 of a cwc variable, means cgm", level, 1, false, lm::cwc, lm::cgm, {0, 1}},
      {"level 2 of a cwc variable", level, 2, false, lm::cwc, lm::noc, {2}},
      {"grand mean of a cgm variable", grand, 0, false, lm::cgm, lm::noc, {0}},
      {"grand mean, means cgm", grand, 0, false, lm::noc, lm::cgm, {1, 2}},
      {"grand mean, means cwc", grand, 0, false, lm::noc, lm::cwc, {2}},
      {"grand mean, means cwc with the top at level 1", grand, 0, true, lm::noc, lm::cwc, {1}},
      {"imputation noc", impute, 0, false, lm::noc, lm::noc, {0}},
      {"imputation cgm", impute, 0, false, lm::cgm, lm::noc, {0}},
      {"imputation cwc", impute, 0, false, lm::cwc, lm::noc, {0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    model_arguments a(levels, column({1.0, 2.5, 0.5, 3.0, 2.0, 4.5, 1.5, 0.0}));
    a.missing = {1, 6};
    a.record = {1.0, 1.0, 1.0};
    if (r.flag_top) a.no_variance = {false, false, true};
    const auto m = a.build(levels);
    m->centering_kind = static_cast<int>(r.centring);
    m->means_kind = static_cast<int>(r.means);

    // Proposals are always taken: the outcome models favour any copy.
    struct eager : public sem_test::FakeEstimator {
      const arma::Mat<double>* own = nullptr;
      mutable arma::Mat<double> copy;
      arma::Col<double> computeLL(const arma::Mat<double>& d, const int& level) const override {
        if (&d != own) copy = d;
        const uword units = level == 0 ? 8 : level == 1 ? 4 : 2;
        return arma::Col<double>(units, arma::fill::value(&d == own ? 0.0 : 1e6));
      }
      double computeLL(const arma::Mat<double>& d) const override {
        if (&d != own) copy = d;
        return &d == own ? 0.0 : 1e6;
      }
    } outcomes;
    arma::Mat<double> data(n, 4);
    data.fill(-7777.0);
    outcomes.own = &data;
    const arma::Mat<double> none(n, 0), two(2, 0), four(4, 0);
    if (r.step == level) {
      m->drawComponent(outcomes, data, means_cols, r.l, r.l == 1 ? four : two,
                       r.l == 1 ? none : four);
    } else if (r.step == grand) {
      m->drawGrandMean(outcomes, r.flag_top ? four : two, data, means_cols);
    } else {
      m->drawImputation(outcomes, data, none);
    }
    ASSERT_EQ(outcomes.copy.n_rows, n);

    arma::Mat<double> expected = data;
    for (const uword c : r.written)
      expected.col(c) = c == 0 ? m->data() : arma::Mat<double>(m->latentMeans().col(c - 1));
    EXPECT_TRUE(arma::approx_equal(outcomes.copy, expected, "absdiff", 1e-12))
        << outcomes.copy << expected;
  }
}

TEST(OneVarSweep, StepsAllocateNothingOnceSized) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  two_levels f({2, 7});
  f.m->means_kind = static_cast<int>(lm::cwc);
  f.m->centering_kind = static_cast<int>(lm::cgm);
  const arma::Col<uword> mean_columns = {1};
  const auto sweep = [&] { one_var_test::gibbs_steps(*f.m, f.X0, f.X1); };
  sweep();
  EXPECT_EQ(counting::allocations_of(sweep), 0);

  // Likelihood columns of at most 16 values live inside the returned object,
  // so the outcome models allocate nothing here either.
  HeldOutcome outcomes(f.levels);
  outcomes.own = &f.data;
  const auto metropolis = [&] {
    f.m->drawComponent(outcomes, f.data, mean_columns, 1, f.X1, f.X0);
    f.m->drawGrandMean(outcomes, f.X1, f.data, mean_columns);
    f.m->drawImputation(outcomes, f.data, f.X0);
  };
  metropolis();
  EXPECT_EQ(counting::allocations_of(metropolis), 0);
}

}  // namespace
}  // namespace velto
