// The multinomial model's likelihood, probabilities and category codes in
// log-sum-exp form, the values it gathers from its sub-models, and the
// operations it refuses, text for text.
#include <gtest/gtest.h>

#include <armadillo>

#include <array>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/logit/nominal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::nominal_parts;
using sem_test::normal_setup;
using sem_test::normal_world;

// The refusals a user can meet are expected as this text plus one closing sentence. The comparison
// is of whole strings, so its line breaks and indentation count too.
const std::string prefix =
    "ERROR: Nominal outcome models are currently experimental\n"
    "       with limited functionality. The following error was\n"
    "       triggered:\n"
    "         ";

/// A three-category model on the intercept alone, whose categories' linear
/// predictors are `eta1` and `eta2` in every row.
std::shared_ptr<sem::Nominal> constant_model(normal_world& w, const double& eta1,
                                             const double& eta2) {
  // With column 0 as the only predictor each sub-model has a single coefficient, so filling beta
  // sets that category's linear predictor directly. sub_models[0] belongs to the first
  // non-reference category, sub_models[1] to the second.
  normal_setup s;
  s.predictors = {0};
  auto model = sem_test::make_nominal(w, s);
  model->sub_models[0]->beta.fill(eta1);
  model->sub_models[1]->beta.fill(eta2);
  return model;
}

TEST(NominalLogSumExp, TheLargestOfZeroAndTheEtasIsFactoredOut) {
  struct row {
    std::vector<double> eta;
    // Index of the eta to leave out of the sum; an index equal to the number of etas leaves out
    // none.
    arma::uword skip;
    double expected;
  };
  // e^800 overflows a double, whose exponent ends near 709.8, so a sum formed directly would be
  // infinite. With 800 factored out, one such eta gives 800 + log(1 + e^-800), which rounds to
  // 800, and two give 800 + log 2. At -800 both terms vanish beside the 1 and the result is log 1
  // = 0.
  const double big = 800.0;
  const std::vector<row> rows = {
      {{}, 0, 0.0},
      {{0.0}, 1, std::log(2.0)},
      {{1.0, 2.0}, 2, std::log(1.0 + std::exp(1.0) + std::exp(2.0))},
      {{1.0, 2.0}, 1, std::log(1.0 + std::exp(1.0))},  // the skipped entry is left out
      {{big}, 1, big},
      {{big, big}, 2, big + std::log(2.0)},
      {{-big, -big}, 2, 0.0},
  };
  for (const row& r : rows) {
    const double got = sem::log_one_plus_sum_exp(r.eta.data(), 1, r.eta.size(), r.skip);
    // The tolerance is absolute near 0 and relative for large values: 1e-12 at an expected 0,
    // about 8e-10 at 800.
    EXPECT_NEAR(got, r.expected, 1e-12 * (1.0 + std::fabs(r.expected)));
  }
}

// The offsets of three categories, two units at a time where the vector
// math library serves, one for an odd last unit: -log(1 + e^eta) to rounding
// in absolute terms, at eta = +-800 too, and NaN stays NaN.
TEST(NominalLogSumExp, OffsetsOfThreeCategoriesColumnWise) {
  // The values cover the places where the formula changes character: near 0, around 36 where e^-36
  // is about the spacing of doubles at 1, 708 and -745 close to the ends of the range in which
  // e^eta is finite and nonzero, and 800 beyond it. There are 15 of them, so the last one has no
  // partner.
  const std::vector<double> eta = {0.0,  1e-12, -1e-12, 0.5,   -0.5, 3.0,  -3.0, 20.0,
                                   -20.0, 36.0, -36.0, 708.0, -745.0, 800.0, -800.0};
  // Every expected offset is at most 0, so an entry that was never written keeps its 1.0 and fails
  // the comparison.
  std::vector<double> got(eta.size(), 1.0);
  sem::minus_log_one_plus_exp(eta.data(), got.data(), eta.size());
  for (std::size_t u = 0; u < eta.size(); ++u) {
    // With one eta, a skip index of 1 leaves nothing out, so this is the full log(1 + e^eta) from
    // the general routine that the test above checks.
    const double expected = -sem::log_one_plus_sum_exp(&eta[u], 1, 1, 1);
    EXPECT_NEAR(got[u], expected, 8e-16 * std::max(1.0, std::fabs(expected))) << "eta " << eta[u];
  }
  // The NaN sits beside an ordinary unit, and the check of out[0] shows that it does not spread to
  // its neighbour: eta = 0 still gives -log(1 + 1).
  const std::vector<double> nan = {0.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
  std::vector<double> out(3);
  sem::minus_log_one_plus_exp(nan.data(), out.data(), 3);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_DOUBLE_EQ(out[0], -std::log(2.0));
}

// Per row: the reference contributes -log(1 + sum e^eta), category k adds
// eta_k; at eta = 800 every value stays finite.
TEST(NominalLikelihood, EachRowsCategoryGivesItsLogProbability) {
  struct row {
    const char* what;
    double eta1, eta2;
    double reference, first, second;  ///< log P of each category
  };
  // Worked from log P(k) = eta_k - log(1 + e^eta1 + e^eta2). With both etas at 800 the log sum is
  // 800 + log 2, so the reference gets -800 - log 2 and each other category -log 2. With 800 and 0
  // the log sum rounds to 800, giving -800, 0 and -800.
  const double l3 = std::log(3.0), l2 = std::log(2.0);
  const std::vector<row> rows = {
      {"eta 0", 0.0, 0.0, -l3, -l3, -l3},
      {"eta 800", 800.0, 800.0, -800.0 - l2, -l2, -l2},
      {"eta 800 and 0", 800.0, 0.0, -800.0, 0.0, -800.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w({}, 3, 4);
    auto model = constant_model(w, r.eta1, r.eta2);
    // One row per category, so a single call exercises the reference and both dummies.
    w.data(0, 1) = 0, w.data(0, 4) = 0;  // reference
    w.data(1, 1) = 1, w.data(1, 4) = 0;
    w.data(2, 1) = 0, w.data(2, 4) = 1;
    // Level 0 returns one value per row; the call without a level, further down, returns their
    // total.
    const arma::Col<double> ll = model->logLiklihood(w.data, 0);
    ASSERT_EQ(ll.n_elem, 3u);
    EXPECT_NEAR(ll[0], r.reference, 1e-9);
    EXPECT_NEAR(ll[1], r.first, 1e-9);
    EXPECT_NEAR(ll[2], r.second, 1e-9);
    EXPECT_NEAR(model->logLiklihood(w.data), arma::accu(ll), 1e-9);
    // One level: the marginal form is the conditional one.
    EXPECT_TRUE(arma::approx_equal(model->marginal_logLiklihood(w.data), ll, "absdiff", 0.0));

    // The reference has no column here: column 0 is the first non-reference category. Dividing
    // e^800 by a sum that holds e^800 would be infinity over infinity, hence NaN, which the
    // finiteness check would catch.
    const arma::Mat<double> p = model->predicted(w.data);
    ASSERT_EQ(p.n_cols, 2u);
    EXPECT_TRUE(p.is_finite());
    EXPECT_NEAR(p(0, 0), std::exp(r.first), 1e-12);
    EXPECT_NEAR(p(0, 1), std::exp(r.second), 1e-12);
  }
}

// A level-0 model in a design with clusters: the log-likelihood of a level is
// the sum over each cluster's rows; the marginal form is NaN per top cluster.
TEST(NominalLikelihood, ClusterSumsAndTheMarginalForm) {
  // Four clusters of three consecutive rows: cluster j owns rows 3j to 3j + 2, so cluster 2 is
  // rows 6 to 8.
  normal_world w({3}, 4, 6);
  // The column vector becomes a 2 x 1 matrix, one row per non-reference category and one column
  // per predictor, as nominal_outcome expects. The model below holds other coefficients, which is
  // harmless because the sums must agree at whatever values are held.
  sem_test::nominal_outcome(w, arma::Mat<double>(arma::Col<double>{0.4, -0.3}), index_column{0}, index_column{1, 4});
  auto model = constant_model(w, 0.7, -1.2);
  const arma::Col<double> rows = model->logLiklihood(w.data, 0);
  const arma::Col<double> sums = model->logLiklihood(w.data, 1);
  ASSERT_EQ(sums.n_elem, 4u);
  for (arma::uword j = 0; j < 4; ++j) EXPECT_NEAR(sums[j], arma::accu(rows.subvec(3 * j, 3 * j + 2)), 1e-12);
  const arma::Col<double> marginal = model->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 4u);
  EXPECT_TRUE(marginal.has_nan() && !marginal.is_finite());
}

TEST(NominalCategorize, DummyRowsBecomeCategoryValues) {
  normal_world w({}, 4, 7);
  nominal_parts n;
  // Values that differ from the positions 0, 1, 2 and from the fixture's default 1, 2, 3, so
  // writing a category's index in place of its value would fail.
  n.values = {5.0, 7.0, 9.0};
  auto model = sem_test::make_nominal(w, {}, n);
  arma::Mat<double> in = w.data, out = w.data;
  const std::vector<std::array<double, 3>> rows = {
      {0, 0, 5.0},  // all zero: the reference
      {1, 0, 7.0},
      {0, 1, 9.0},
  };
  for (arma::uword i = 0; i < rows.size(); ++i) in(i, 1) = rows[i][0], in(i, 4) = rows[i][1];
  // Row 3 must be valid for this first call, since one bad row makes categorize throw. The loop
  // below then spoils this row alone.
  in(3, 1) = 0, in(3, 4) = 0;
  model->categorize(out, in);
  for (arma::uword i = 0; i < rows.size(); ++i) EXPECT_EQ(out(i, 3), rows[i][2]) << "row " << i;

  // A row that is not one-hot would index past the values.
  for (const std::array<double, 2> bad : {std::array<double, 2>{1, 1}, {2, 0}, {NAN, 0}}) {
    // The three cases are two dummies set at once, a single entry other than 1, and a NaN, which
    // compares unequal to both 0 and 1.
    in(3, 1) = bad[0], in(3, 4) = bad[1];
    try {
      model->categorize(out, in);
      ADD_FAILURE() << "accepted " << bad[0] << " " << bad[1];
    } catch (const error_debug& e) {
      // Rows are counted from 0 in the message, so the fourth row is reported as 3.
      EXPECT_STREQ(e.what(), "Row 3 of a nominal outcome's dummy codes is neither all 0 nor a single 1.");
    }
  }
}

// With a random intercept and one held coefficient: the values of the
// sub-models one below the other in category order.
TEST(NominalOutputs, ValuesAreTheSubModelsStackedInCategoryOrder) {
  normal_world w({5}, 6, 8);
  sem_test::nominal_outcome(w, arma::Mat<double>(arma::Col<double>{0.4, -0.3}), index_column{0}, index_column{1, 4});
  normal_setup s;
  s.predictors = {0, 2};
  // Column 0 at the cluster level makes a random intercept; make_nominal derives the matching
  // random_intercepts flag from it.
  s.levels = {{0}};
  auto model = sem_test::make_nominal(w, s);
  // One sweep first, so that the stacking is compared on drawn values.
  model->draw(w.data);
  // References, not copies: the checks after addIndicator must see the change it makes inside the
  // sub-models.
  const sem::Logistic& a = *model->sub_models[0];
  const sem::Logistic& b = *model->sub_models[1];
  EXPECT_TRUE(arma::approx_equal(model->params(), arma::join_cols(a.params(), b.params()), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(model->postDraw(w.data),
                                 arma::join_cols(a.postDraw(w.data), b.postDraw(w.data)), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(model->params(w.data),
                                 arma::join_cols(a.params(w.data), b.params(w.data)), "absdiff", 0.0));
  EXPECT_EQ(model->n_params, a.n_params + b.n_params);
  EXPECT_EQ(model->n_estimated(), a.n_estimated() + b.n_estimated());
  EXPECT_EQ(model->compute_predicted(w.data).n_cols, 2u);
  EXPECT_EQ(model->latent(w.data).n_cols, 2u);

  // Holding one coefficient reaches both sub-models, each of which then lists one held beta, and
  // the count of estimated parameters must still be the sum of theirs.
  model->addIndicator(index_column{0}, sem::estimator::indicator_coefficients);
  EXPECT_EQ(model->n_estimated(), a.n_estimated() + b.n_estimated());
  EXPECT_EQ(a.held_betas.n_elem, 1u);
  EXPECT_EQ(b.held_betas.n_elem, 1u);

  const sem::tune_results records = model->tuneResults();
  // The model's own record comes first, ahead of those of the sub-models. Its multiplier is 0 and
  // its target NaN, which needs isnan because NaN never equals itself.
  ASSERT_EQ(records.records.size(), 1 + a.tuneResults().records.size() + b.tuneResults().records.size());
  EXPECT_EQ(records.records[0].kind, sem::tune_logistic);
  EXPECT_EQ(records.records[0].multiplier, 0.0);
  EXPECT_TRUE(std::isnan(records.records[0].target));
}

TEST(NominalOutputs, MissingPercentAndTheLikelihoodsHeld) {
  normal_world w({}, 12, 9);
  normal_setup s;
  // Three of twelve units give exactly 25 percent, so plain equality is enough.
  s.missing = {2, 5, 11};
  auto model = sem_test::make_nominal(w, s);
  EXPECT_EQ(model->getMissingPercent(), 25.0);
  EXPECT_EQ(model->getMissingPercents(), std::vector<double>{25.0});
  EXPECT_TRUE(model->impute);

  auto* first = new sem::estimator::likelihood{};
  auto* second = new sem::estimator::likelihood{};
  // The likelihood added last is the one held. A refused addLL must leave that pointer as it was,
  // which the final check confirms after the throw.
  model->addLL(first, sem::estimator::likelihood_data);
  model->addLL(second, sem::estimator::likelihood_data);
  EXPECT_EQ(model->data_likelihood, second);
  EXPECT_THROW(model->addLL(new sem::estimator::likelihood{}, sem::estimator::likelihood_random), error);
  EXPECT_EQ(model->data_likelihood, second);
}

TEST(NominalRefusals, EveryRefusalGivesItsText) {
  normal_world w({}, 6, 10);
  auto model = sem_test::make_nominal(w);
  struct row {
    const char* what;
    std::function<void()> call;
    std::string text;
    // True where error_debug is expected, false for the error shown to users.
    bool internal;
  };
  const std::vector<row> rows = {
      {"constraint", [&] { model->constraint(sem::parameter_type(0), 0, 0); },
       prefix + "Nominal Constraints not allowed.", false},
      {"betaCovB", [&] { model->betaCovB(w.data, 0); }, prefix + "Nominal Constraints not allowed.", false},
      {"betas", [&] { model->betas(); }, prefix + "Nominal Simple Slopes not allowed.", false},
      {"setCentering", [&] { model->setCentering(nullptr); }, prefix + "Cannot center nominal outcomes.", false},
      {"addLL of random effects",
       [&] { model->addLL(new sem::estimator::likelihood{}, sem::estimator::likelihood_random); },
       prefix + "Nominal Random Effects cannot be used in other models.", false},
      {"likelihoodFunc of random effects",
       [&] { model->likelihoodFunc(sem::estimator::likelihood_random); },
       prefix + "Nominal Random Effects cannot be used in other models.", false},
      {"addDist", [&] { model->addDist(nullptr, sem::distribution_type(0)); },
       "ERROR: Cannot add distribution for Nominal variables.", true},
      {"addMulti", [&] { model->addMulti(nullptr); },
       "ERROR: Cannot Set multivariate link in Nominal variables.", true},
      {"distributionFunc (kind)", [&] { model->distributionFunc(sem::distribution_type(0)); },
       "ERROR: Cannot obtain distribution for Nominal variables.", true},
  };
  // Each call must throw, and both the kind of exception and its text are checked. error_debug has
  // its own handler ahead of the one for error, so the two kinds stay apart.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    try {
      r.call();
      ADD_FAILURE() << "no refusal";
    } catch (const error_debug& e) {
      EXPECT_TRUE(r.internal);
      EXPECT_EQ(e.what(), r.text);
    } catch (const error& e) {
      EXPECT_FALSE(r.internal);
      EXPECT_EQ(e.what(), r.text);
    }
  }
  // Any other likelihood type: this model's own log-likelihood.
  const auto term = model->likelihoodFunc(sem::estimator::likelihood_data);
  // A tolerance of 0 requires the returned function to give the very same values as logLiklihood
  // at level 0.
  EXPECT_TRUE(arma::approx_equal(term(w.data, 0), model->logLiklihood(w.data, 0), "absdiff", 0.0));
}

}  // namespace
}  // namespace velto
