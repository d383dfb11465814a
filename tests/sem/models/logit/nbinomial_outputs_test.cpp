// The count model's state at construction, its likelihood against stored
// closed-form values, its reported parameters and rate ratios, residuals,
// and every refusal it gives.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/logit/nbinomial_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::normal_setup;
using sem_test::normal_world;

// The default setup has three coefficients, so each row's total starts from 3 + 1 for the
// dispersion: 4 with no level, 5 with one variance, and 7 when two random effects add the 2 * 3 /
// 2 = 3 distinct entries of their covariance.
TEST(NBinomialConstruction, StateAndParameterCountFollowTheDesign) {
  struct row {
    const char* what;
    std::vector<unsigned> per_cluster;
    std::vector<sem::estimator::index_column> levels;
    int n_params;  // p + 1 + sum_l q_l (q_l + 1) / 2
  };
  const std::vector<row> rows = {
      {"one level", {}, {}, 4},
      {"a random intercept", {4}, {{0}}, 5},
      {"two random effects", {4}, {{0, 2}}, 7},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w(r.per_cluster, 12);
    normal_setup s;
    s.levels = r.levels;
    const auto m = sem_test::make_nbinomial(w, s);
    EXPECT_EQ(m->n_params, r.n_params);
    EXPECT_EQ(m->params().n_elem, static_cast<arma::uword>(r.n_params));
    EXPECT_EQ(m->dispersion, 1.0);
    // The residual variance is held at 1 and is not a parameter here; the dispersion takes its
    // slot in the count and in the starts.
    EXPECT_EQ(m->resid_var, 1.0);
    // The zeros are the state before a first sweep; the length check that follows ties them to one
    // entry per data row.
    EXPECT_TRUE(arma::all(m->pg_omega == 0.0));
    EXPECT_EQ(m->pg_omega.n_elem, w.data.n_rows);
    EXPECT_EQ(m->random_effects.size(), r.levels.size());
    // Complete counts: no imputation, but the record is there, never tuned;
    // the move that holds the expected counts has the last record.
    EXPECT_FALSE(m->impute);
    const sem::tune_results records = m->tuneResults();
    // One record for imputation, one per level and one for the move on the dispersion: 2 without
    // levels, 3 with one. This is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(records.records.size(), 2 + r.levels.size());
    EXPECT_EQ(records.records[0].kind, sem::tune_logistic);
    EXPECT_TRUE(std::isnan(records.records[0].target));
    EXPECT_EQ(records.records.back().kind, sem::tune_parameter);
  }
}

// ln NB(y; r = 1/alpha, p = 1/(1 + e^psi)) from lgamma, stored.
TEST(NBinomialLikelihood, MatchesStoredValuesAndSumsPerCluster) {
  struct row {
    double y, alpha, psi, ll;
  };
  // The first row can be checked by hand: r = 1 and p = 1/2, so the mass at 0 is p^r = 0.5. In the
  // second r = 2 and p is about 0.332, giving 4 p^2 (1 - p)^3, about 0.131, whose log is -2.03.
  const std::vector<row> rows = {
      {0, 1.0, 0.0, std::log(0.5)},
      {3, 0.5, 0.7, -2.0296358833074},
      {12, 2.0, 1.5, -5.092897901434542},
      {1, 0.1, -2.0, -1.093623028478651},
      {40, 0.25, 2.2, -4.002983738369411},
  };
  normal_world w({}, 5);
  normal_setup s;
  s.predictors = {0, 2};
  const auto m = sem_test::make_nbinomial(w, s);
  // A zero intercept and unit slope make psi equal to column 2, so each case sets its linear
  // predictor directly through the data.
  m->beta = {0.0, 1.0};
  for (arma::uword i = 0; i < rows.size(); ++i) {
    w.data(i, 1) = rows[i].y;
    w.data(i, 2) = rows[i].psi;
  }
  for (arma::uword i = 0; i < rows.size(); ++i) {
    // The model has one dispersion for its whole data set, so it is reset for each case and only
    // that case's entry of the result is read.
    m->dispersion = rows[i].alpha;
    EXPECT_NEAR(m->logLiklihood(w.data, 0)[i], rows[i].ll, 1e-10) << "row " << i;
  }

  // Per cluster of the level above: the sums of the rows; no marginal form.
  normal_world two({3}, 4);
  normal_setup t;
  t.predictors = {0, 2};
  t.levels = {{0}};
  const auto c = sem_test::make_nbinomial(two, t);
  c->beta = {0.3, -0.5};
  c->dispersion = 0.7;
  // Counts cycle through 0 to 3 while clusters have three rows, so neighbouring clusters hold
  // different counts (0, 1, 2, then 3, 0, 1) and a sum over the wrong rows would show.
  for (arma::uword i = 0; i < two.data.n_rows; ++i) two.data(i, 1) = static_cast<double>(i % 4);
  const arma::Col<double> rows_ll = c->logLiklihood(two.data, 0);
  const arma::Col<double> sums = c->logLiklihood(two.data, 1);
  ASSERT_EQ(sums.n_elem, 4u);
  for (arma::uword j = 0; j < 4; ++j)
    EXPECT_NEAR(sums[j], arma::accu(rows_ll.subvec(3 * j, 3 * j + 2)), 1e-12);
  // The result still has one entry per cluster, but NaN marks that there is no value to use.
  const arma::Col<double> marginal = c->marginal_logLiklihood(two.data);
  EXPECT_EQ(marginal.n_elem, 4u);
  EXPECT_TRUE(marginal.has_nan() && !marginal.is_finite());
  // A count the distribution cannot have ends the run with its domain error.
  two.data(0, 1) = -1;
  EXPECT_THROW(c->logLiklihood(two.data, 0), std::domain_error);
}

TEST(NBinomialOutputs, ParametersRateRatiosAndResiduals) {
  normal_world w({4}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0, 2}};
  const auto m = sem_test::make_nbinomial(w, s);
  m->level_covariances[0] = {{2.0, 0.3}, {0.3, 1.5}};
  m->dispersion = 0.5;
  m->beta = {0.2, -0.4};
  // The expected count is e^psi / alpha = e^(psi - log alpha), so the reported intercept is the
  // drawn one less log alpha: 0.2 + 0.693 = 0.893. The slope is unaffected.
  const double shifted = 0.2 - std::log(0.5);
  // The order is the covariance's distinct entries (2.0, 0.3, 1.5), then the dispersion, then the
  // coefficients.
  const arma::Col<double> expected{2.0, 0.3, 1.5, 0.5, shifted, -0.4};
  EXPECT_TRUE(arma::approx_equal(m->params(), expected, "absdiff", 1e-14));
  // Rate ratios are exponentials of the reported coefficients, so the first uses the shifted
  // intercept: e^0.893 = 2.443, not e^0.2 = 1.221.
  const arma::Mat<double> ratios = m->postDraw(w.data);
  ASSERT_EQ(ratios.n_elem, 2u);
  EXPECT_DOUBLE_EQ(ratios[0], std::exp(shifted));
  EXPECT_DOUBLE_EQ(ratios[1], std::exp(-0.4));
  // With the data given, the row is the six parameters followed by the two rate ratios, which puts
  // the first ratio at index 6.
  const arma::Col<double> row = m->params(w.data);
  ASSERT_EQ(row.n_elem, 8u);
  EXPECT_DOUBLE_EQ(row[6], std::exp(shifted));

  // At alpha = 1 the intercept is reported as drawn.
  m->dispersion = 1.0;
  // The shift is applied when reporting, from the current dispersion; beta itself keeps the drawn
  // 0.2, and log 1 = 0 removes the difference.
  EXPECT_DOUBLE_EQ(m->params()[4], 0.2);

  // Residual: the count less its expected value r e^psi; predicted: that
  // expected count, so that the two add up to the count.
  m->dispersion = 0.5;
  // This gives the linear predictor, while predicted() below gives counts; the factor 2 in the
  // checks is r = 1 / 0.5.
  const arma::Col<double> psi = m->compute_predicted(w.data);
  const arma::Mat<double> r = m->compute_residual(w.data);
  const arma::Mat<double> p = m->predicted(w.data);
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    EXPECT_NEAR(r[i], w.data(i, 1) - 2.0 * std::exp(psi[i]), 1e-12);
    EXPECT_NEAR(p[i], 2.0 * std::exp(psi[i]), 1e-12 * (1 + p[i]));
    EXPECT_NEAR(p[i] + r[i], w.data(i, 1), 1e-12 * (1 + std::abs(w.data(i, 1))));
  }
}

TEST(NBinomialStarts, TheResidualEntryIsTheDispersion) {
  normal_world w({4}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  const auto m = sem_test::make_nbinomial(w, s);
  // Starts follow the order of params(): level variance, dispersion, coefficients. The intercept
  // is taken on the drawn scale, without the log alpha shift, so 1.1 goes into beta unchanged
  // although params() would report 1.1 - log 0.3 = 2.304.
  m->addStarts(arma::Col<double>{0.8, 0.3, 1.1, -0.2});
  EXPECT_DOUBLE_EQ(m->dispersion, 0.3);
  EXPECT_EQ(m->resid_var, 1.0);
  EXPECT_DOUBLE_EQ(m->level_covariances[0](0, 0), 0.8);
  EXPECT_TRUE(arma::approx_equal(m->beta, arma::Col<double>{1.1, -0.2}, "absdiff", 0));
  // Both ends of the range are refused because r = 1 / alpha must be finite and positive: 0 would
  // make it infinite and infinity would make it 0.
  for (const double bad : {0.0, -0.5, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(thrown([&] { m->addStarts(arma::Col<double>{0.8, bad, 1.1, -0.2}); }),
              "ERROR: The dispersion of a count model must be positive and finite.\n"
              "       Fix it to a positive value (e.g., 0.1) or let it be estimated.");
  }
  // Three values for four parameters must be refused too; only the fact of a refusal is checked,
  // not its text.
  EXPECT_NE(thrown([&] { m->addStarts(arma::Col<double>{0.8, 0.3, 1.1}); }), "no error");
}

TEST(NBinomialRefusals, EveryTextByteForByte) {
  normal_world w({}, 6);
  normal_setup none;
  none.has_intercept = false;
  EXPECT_EQ(thrown([&] { sem_test::make_nbinomial(w, none); }),
            "internal error: Count Data requires having an interecpt.");

  const auto m = sem_test::make_nbinomial(w);
  // Asking for this constraint succeeds; the refusal comes only when its function is called. The
  // unknown kinds below are refused by constraint() itself.
  const sem::estimator::constraint residual =
      m->constraint(sem::param_residual_variance, 0, 0);
  EXPECT_EQ(thrown([&] { residual.funcs[0](1.0, w.data); }),
            "internal error: NBinomial Model doesn't have residual variance to draw!");
  for (const int kind : {3, 10})
    EXPECT_EQ(thrown([&] { m->constraint(static_cast<sem::parameter_type>(kind), 0, 0); }),
              "internal error: Unrecognized constraint for NBinomial model.");
  const std::string no_distribution =
      "internal error: ERROR: Cannot obtain distribution for NBinomial variables.";
  // The three overloads share one refusal, so the kind passed serves only to select a signature.
  const auto kind = static_cast<sem::distribution_type>(0);
  EXPECT_EQ(thrown([&] { m->distributionFunc(kind, sem::autosolver::solution(), 0); }),
            no_distribution);
  EXPECT_EQ(thrown([&] { m->distributionFunc(kind, sem::autosolver::solution()); }),
            no_distribution);
  EXPECT_EQ(thrown([&] { m->distributionFunc(kind); }), no_distribution);
  EXPECT_EQ(thrown([&] { m->addDist(nullptr, kind); }),
            "internal error: ERROR: Cannot add distribution for NBinomial variables.");
  EXPECT_EQ(thrown([&] { m->addMulti(nullptr); }),
            "internal error: ERROR: Cannot Set multivariate link in NBinomial variables.");

  // An incomplete count as another model's predictor; its random effects may
  // still be used.
  normal_setup incomplete;
  incomplete.missing = {2};
  const auto c = sem_test::make_nbinomial(w, incomplete);
  EXPECT_EQ(thrown([&] {
              c->addLL(new sem::estimator::likelihood(), sem::estimator::likelihood_data);
            }),
            "ERROR: Incomplete count variables cannot serve as a predictor.");
  // The refusal must leave the model unchanged, with no likelihood attached.
  EXPECT_EQ(c->data_likelihood, nullptr);
  c->addLL(new sem::estimator::likelihood(), sem::estimator::likelihood_random);
  EXPECT_NE(c->random_likelihood, nullptr);
  // The same call succeeds on the model with complete counts, so it is the missing count that
  // causes the refusal above.
  m->addLL(new sem::estimator::likelihood(), sem::estimator::likelihood_data);
  EXPECT_NE(m->data_likelihood, nullptr);
}

}  // namespace
}  // namespace velto
