// The nominal covariate model's construction and outputs: contrasts, tuning
// records, parameter layout, data and cluster means under every centring,
// category probabilities, and its refusals.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/centering.hpp"
#include "core/error.hpp"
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

// Runs the callable and returns the message it threw, or an empty string when nothing was thrown.
// The "user: " prefix records which handler caught the error, so a comparison of texts also checks
// the kind of error and not just its wording. Exceptions of other types pass through and fail the
// test.
std::string debug_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error_debug& e) {
    return e.what();
  } catch (const error& e) {
    return std::string("user: ") + e.what();
  }
  return "";
}

// The shapes are compared before the values, so a matrix with the wrong layout counts as
// different. The tolerance is absolute and applies to each element; passing 0.0 demands exact
// equality.
bool same(const arma::Mat<double>& a, const arma::Mat<double>& b, double tol = 1e-12) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && arma::approx_equal(a, b, "absdiff", tol);
}

TEST(OneVarNominal, ContrastsSelectTheCategoryOfTheLargestPositiveLatentValue) {
  nested_levels levels({});
  const auto m = nominal_arguments(levels, cycling_codes(6, 2)).build(levels);
  ASSERT_EQ(m->contrasts.size(), 2u);
  // Each contrast turns "this category wins" into "all products are positive". For the first
  // category the rows give z1 > 0 and z1 - z2 > 0; for the second, z2 > 0 and z2 - z1 > 0.
  EXPECT_TRUE(same(m->contrasts[0], arma::Mat<double>{{1, 0}, {1, -1}}));
  EXPECT_TRUE(same(m->contrasts[1], arma::Mat<double>{{0, 1}, {-1, 1}}));
  struct row {
    arma::Col<double> z;
    int category;  ///< 0 the reference
  };
  // Traced by hand: {0.3, -0.2} gives 0.3 and 0.5 under the first contrast, so category 1. {-0.1,
  // 0.4} gives 0.4 and 0.5 under the second, so category 2. {-0.5, -0.2} fails the first row of
  // both, which leaves the reference.
  for (const row& r : std::vector<row>{{{0.3, -0.2}, 1}, {{-0.1, 0.4}, 2}, {{-0.5, -0.2}, 0}}) {
    int selected = 0;
    // At most one contrast can hold, because z1 - z2 and z2 - z1 cannot both be positive, so the
    // order of the loop does not affect the result.
    for (uword c = 0; c < 2; ++c)
      if (arma::all(m->contrasts[c] * r.z > 0.0)) selected = static_cast<int>(c) + 1;
    EXPECT_EQ(selected, r.category);
    // The component must agree with the contrasts. It returns indicator codes, one column per
    // category other than the reference, so an all-zero row has to be read as 0 before the index
    // of the maximum means anything.
    const arma::Mat<double> codes = m->components[0]->categorize(r.z.t());
    EXPECT_EQ(codes.max() == 0.0 ? 0 : static_cast<int>(codes.index_max()) + 1, r.category);
  }
  // With a single coded column there is no rival latent value to compare with, so the contrast
  // shrinks to the one condition z > 0.
  const auto two = nominal_arguments(levels, cycling_codes(6, 1)).build(levels);
  EXPECT_TRUE(same(two->contrasts.at(0), arma::ones(1, 1)));
}

TEST(OneVarNominal, OneLevelHasOnePartTwoRecordsAndTheTopMeanLevel) {
  nested_levels levels({});
  nominal_arguments a(levels, cycling_codes(6, 2));
  a.missing = {2};
  a.values.row(2).zeros();  // as the sampler hands a missing unit
  const auto m = a.build(levels);
  ASSERT_EQ(m->components.size(), 1u);
  EXPECT_NE(dynamic_cast<sem::NomComponent*>(m->components[0].get()), nullptr);
  EXPECT_EQ(m->levels_above, 0u);
  EXPECT_EQ(m->grandMeanLevel(), 0u);
  EXPECT_TRUE(m->nominal);
  // With no level above, the own part's record and the closing record of kind 7 are all there is;
  // the three-level test below shows further records placed between these two.
  ASSERT_EQ(m->tune_records.size(), 2u);
  EXPECT_EQ(m->tune_records[0].multiplier, 1.5);
  EXPECT_EQ(m->tune_records[0].kind, 0);
  EXPECT_EQ(m->tune_records[1].multiplier, 3.0);
  EXPECT_EQ(m->tune_records[1].kind, 7);
  for (const auto& r : m->tune_records) {
    EXPECT_EQ(r.upper, 0.55);
    EXPECT_EQ(r.lower, 0.45);
    EXPECT_EQ(r.target, 0.5);
  }
  // The missing unit counts as the reference in the centre.
  EXPECT_TRUE(same(m->centre, arma::Row<double>{2.0 / 6.0, 1.0 / 6.0}));
  EXPECT_FALSE(m->isDeviation(1));
  EXPECT_EQ(m->getLatent().n_cols, 2u);
  std::ostringstream debug;
  m->print_debug(debug);
  // The expected string spans two lines of the debug output, so the order of the two entries and
  // their padding are checked along with the values.
  EXPECT_NE(debug.str().find("TYPE       = 7\nNOMINAL    = 1\n"), std::string::npos) << debug.str();
}

TEST(OneVarNominal, ThreeLevelsWithTheTopFlaggedBuildTwoPartsAndFourRecords) {
  nested_levels levels({blocks(6, 3), blocks(2, 3)});
  nominal_arguments a(levels, cycling_codes(18, 2));
  // Flagging the top level removes its part, which moves the grand mean down to level 1. The level
  // still keeps a slot among the covariances, hence three covariances for two parts.
  a.no_variance = {false, false, true};
  const auto m = a.build(levels);
  ASSERT_EQ(m->components.size(), 2u);
  EXPECT_NE(dynamic_cast<sem::MultivarComponent*>(m->components[1].get()), nullptr);
  EXPECT_EQ(m->grandMeanLevel(), 1u);
  std::vector<int> kinds;
  for (const auto& r : m->tune_records) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<int>{0, 4, 4, 7}));
  EXPECT_EQ(m->tune_records[1].multiplier, 0.5);
  EXPECT_EQ(m->level_covariances.size(), 3u);
}

TEST(OneVarNominal, TheParameterVectorHoldsMeansCoefficientsAndCovariances) {
  nested_levels levels({blocks(4, 3)});
  nominal_arguments a(levels, cycling_codes(12, 2));
  a.predictors = {arma::Col<uword>{0}, arma::Col<uword>{1}};
  const auto m = a.build(levels);
  EXPECT_EQ(m->numParams(), 12u);  // 2 + (2 + 3) + (2 + 3)
  EXPECT_EQ(m->params().n_elem, 12u);
  // Fewer than the 12 stored parameters: two means, one predictor times two columns at level 0,
  // and the same plus three covariance entries at level 1. The three covariance entries of level 0
  // are stored but not counted as estimated.
  EXPECT_EQ(m->n_estimated(), 2u + 2u + (2u + 3u));

  nested_levels one({});
  nominal_arguments b(one, cycling_codes(9, 2));
  b.predictors = {arma::Col<uword>{0, 1, 2}};
  const auto single = b.build(one);
  // Rows are predictors and columns are categories. The distinct values reveal the flattening
  // order: the vector lists them as 1, 3, 5, 2, 4, 6, that is column by column, after the two
  // means and before the three distinct entries of the 2 x 2 covariance.
  single->components[0]->coefficients = {{1, 2}, {3, 4}, {5, 6}};
  single->grand_mean = {-0.5, 0.25};
  const arma::Col<double> p = single->params();
  EXPECT_TRUE(same(p, arma::Col<double>{-0.5, 0.25, 1, 3, 5, 2, 4, 6, 1.0, 0.5, 1.0}));
  // The vector has 11 elements, but the own level's three covariance entries are again left out of
  // the count.
  EXPECT_EQ(single->n_estimated(), 2u + 6u);
  EXPECT_EQ(single->numThresh(), 0u);
}

TEST(OneVarNominal, TheGrandMeanStartsAtTheMeanLatentValuesWithoutDispersion) {
  nested_levels levels({blocks(4, 3)});
  const auto m = nominal_arguments(levels, cycling_codes(12, 2)).build(levels);
  EXPECT_TRUE(same(m->grand_mean, arma::mean(m->components[0]->scores, 0), 0.0));
  // Each level above is built from the cluster means of the one below.
  arma::Mat<double> means(4, 2, arma::fill::zeros);
  // Integer division maps units 0 to 2 to cluster 0, units 3 to 5 to cluster 1 and so on, matching
  // blocks(4, 3). Adding a third of each row yields the cluster mean directly.
  for (uword i = 0; i < 12; ++i) means.row(i / 3) += m->components[0]->scores.row(i) / 3.0;
  EXPECT_TRUE(same(m->components[1]->scores, means));

  // A positive dispersion must move the start away from the plain mean; the tolerance of 1e-9
  // keeps rounding alone from passing as a difference.
  nominal_arguments dispersed(levels, cycling_codes(12, 2));
  dispersed.dispersion = 1.0;
  const auto d = dispersed.build(levels);
  EXPECT_FALSE(same(d->grand_mean, arma::mean(d->components[0]->scores, 0), 1e-9));
}

TEST(OneVarNominal, StartVariancesScaleTheLevelCovariancesAfterTheStartRule) {
  nested_levels levels({blocks(4, 3)});
  nominal_arguments a(levels, cycling_codes(12, 2));
  a.record = {0.8, 0.4};
  auto m = a.build(levels);
  EXPECT_TRUE(same(m->level_covariances[0], 0.8 * arma::eye(2, 2)));
  EXPECT_TRUE(same(m->level_covariances[1], 0.4 * arma::eye(2, 2)));
  // A negative or undefined component: every entry becomes the mean of the
  // finite ones, so the covariances stay positive definite.
  for (const double bad : {-0.2, arma::datum::nan}) {
    a.record = {0.8, bad};
    m = a.build(levels);
    // For {0.8, -0.2} the negative value is finite and still enters the mean: (0.8 - 0.2) / 2 =
    // 0.3. For {0.8, NaN} just 0.8 is left to average. The good entry is replaced as well, so both
    // levels are checked against the same number.
    const double expected = std::isnan(bad) ? 0.8 : 0.3;
    EXPECT_TRUE(same(m->level_covariances[1], expected * arma::eye(2, 2))) << bad;
    EXPECT_TRUE(same(m->level_covariances[0], expected * arma::eye(2, 2))) << bad;
  }
  // Only the levels with a part go through the rule; a level without one
  // adds nothing where its component is not positive.
  nested_levels three({blocks(4, 3), blocks(2, 2)});
  nominal_arguments b(three, cycling_codes(12, 2));
  b.no_variance = {false, false, true};
  for (const double bad : {-0.2, arma::datum::nan}) {
    // If the bad third entry took part in the rule, the first two would change too, to (0.8 + 0.4
    // - 0.2) / 3 or to 0.6. They have to stay at 0.8 and 0.4 while the level without a part gets a
    // zero matrix.
    b.record = {0.8, 0.4, bad};
    m = b.build(three);
    EXPECT_TRUE(same(m->level_covariances[0], 0.8 * arma::eye(2, 2))) << bad;
    EXPECT_TRUE(same(m->level_covariances[1], 0.4 * arma::eye(2, 2))) << bad;
    EXPECT_TRUE(same(m->level_covariances[2], arma::zeros(2, 2))) << bad;
  }
  // A positive component at the flagged level is used as given, even though no part exists there.
  b.record = {0.8, 0.4, 0.1};
  EXPECT_TRUE(same(b.build(three)->level_covariances[2], 0.1 * arma::eye(2, 2)));
}

TEST(OneVarNominal, RefusesArgumentsThatDoNotFitTogether) {
  nested_levels levels({blocks(4, 3)});
  nominal_arguments a(levels, cycling_codes(12, 2));
  // One refusal case: a label for the failure output, an edit that spoils otherwise valid
  // arguments, and the exact message expected.
  struct row {
    const char* what;
    std::function<void(nominal_arguments&)> change;
    std::string text;
  };
  const std::vector<row> rows = {
      {"ordinal kind", [](nominal_arguments& b) { b.kind = 1; }, "Only Nominal variables supported"},
      {"one start variance", [](nominal_arguments& b) { b.record = {1.0}; },
       "A nominal covariate model has 1 start variances for 2 levels."},
      {"none below the top", [](nominal_arguments& b) { b.record.clear(); },
       "A nominal covariate model has 0 start variances for 2 levels."},
      {"three start variances", [](nominal_arguments& b) { b.record = {1.0, 1.0, 1.0}; },
       "A nominal covariate model has 3 start variances for 2 levels."},
      {"no own part", [](nominal_arguments& b) { b.no_variance = {true, false}; },
       "A nominal covariate model has no part at its own level."},
  };
  for (const row& r : rows) {
    // Each case edits a fresh copy, so one broken argument cannot carry over into the next case.
    nominal_arguments b = a;
    r.change(b);
    EXPECT_EQ(debug_text([&] { b.build(levels); }), r.text) << r.what;
  }
  const auto m = a.build(levels);
  // These two refusals come as user errors, unlike the ones above, and their texts differ by a
  // trailing space that the comparison takes into account.
  EXPECT_EQ(debug_text([&] { m->setScoreFunction(); }),
            "user: ERROR: Cannot center Nominal outcomes or use latent cluster means at this time.");
  EXPECT_EQ(debug_text([&] { m->dataFunction(); }),
            "user: ERROR: Cannot center Nominal outcomes or use latent cluster means at this time. ");
  // Two levels give parts 0 and 1, so index 2 is the first one out of range.
  EXPECT_EQ(debug_text([&] { m->deviation(2); }), "Deviation does not exist");
  EXPECT_EQ(debug_text([&] { m->dev(2); }), "Deviation does not exist");
  // Zero matches none of the centring options, so the call has to fail instead of falling back to
  // one of them.
  m->means_kind = 0;
  EXPECT_EQ(debug_text([&] { m->latentMeans(); }), "Centering option not recognized!");
}

// Zero latent means and W0 = I: each category but the reference has 3/8.
TEST(OneVarNominal, CategoryProbabilitiesAreOrthantProbabilitiesOfTheContrasts) {
  nested_levels levels({blocks(3, 2), blocks(1, 3)});
  auto m = nominal_arguments(levels, cycling_codes(6, 2)).build(levels);
  const arma::Mat<double> zero(3, 2, arma::fill::zeros);
  for (const int l : {0, 1}) EXPECT_TRUE(same(m->latentMeanLink(zero, l), arma::Mat<double>(3, 2, arma::fill::value(0.375)), 1e-10));
  // Level 2 adds W1: W0 + W1 = 2I gives the same probabilities at zero, and
  // a shifted mean tells the sums apart.
  m->level_covariances[1] = 3.0 * arma::eye(2, 2);
  const arma::Mat<double> shifted = {{1.0, 0.0}};
  const double p1 = m->latentMeanLink(shifted, 1)(0, 0);
  const double p2 = m->latentMeanLink(shifted, 2)(0, 0);
  // V1 is the first contrast times its own transpose. The same contrast maps the shifted mean {1,
  // 0} to {1, 1}, which is the mean passed to mvnphi below.
  const arma::Mat<double> V1 = {{1, 1}, {1, 2}};
  EXPECT_NEAR(p1, m->mvnphi({1.0, 1.0}, V1, nullptr, nullptr), 1e-14);
  // The link at level 2 sums the covariances of the levels beneath it: I + 3I = 4I, so V1 is
  // scaled by 4. At level 1 just W0 counts and the scale stays 1.
  EXPECT_NEAR(p2, m->mvnphi({1.0, 1.0}, 4.0 * V1, nullptr, nullptr), 1e-14);
  // The grand-mean link uses every level's covariance.
  m->level_covariances[2] = 4.0 * arma::eye(2, 2);
  // All three levels add up here: 1 + 3 + 4 = 8 times V1.
  EXPECT_NEAR(m->gmLink(arma::Row<double>{1.0, 0.0})(0, 0),
              m->mvnphi({1.0, 1.0}, 8.0 * V1, nullptr, nullptr), 1e-14);
}

// Two levels, 4 clusters of 3; the values of each part are set by hand.
struct two_level_model {
  nested_levels levels{{blocks(4, 3)}};
  std::unique_ptr<sem::OneVarNominal> m;
  arma::Mat<double> codes = cycling_codes(12, 2);

  two_level_model() {
    nominal_arguments a(levels, codes);
    a.missing = {4};
    m = a.build(levels);
    arma::Mat<double> up(4, 2);
    // Cluster values run from {-0.3, 0.1} to {0.3, -0.35} and differ in each row, so picking the
    // wrong cluster changes the result.
    for (uword k = 0; k < 4; ++k) up.row(k) = {0.2 * k - 0.3, 0.1 - 0.15 * k};
    m->components[1]->setScore(up);
    // The grand mean is on the latent scale and the centre on the probability scale. Giving them
    // different nonzero values exposes a mix-up of the two.
    m->grand_mean = {0.05, -0.1};
    m->centre = {0.3, 0.4};
  }
  arma::Mat<double> own_codes() const { return m->components[0]->data(); }
  // Category probabilities for the units of level l, computed from that part's latent scores; for
  // l = 1 this is one row per cluster, not per data row.
  arma::Mat<double> probabilities(unsigned l) const {
    return m->latentMeanLink(m->components[l]->scores, static_cast<int>(l));
  }
};

TEST(OneVarNominal, DataAndClusterMeansFollowTheirCentring) {
  two_level_model f;
  sem::OneVarNominal& m = *f.m;
  const arma::Mat<double> D = f.own_codes();
  const arma::Mat<double> P1 = f.probabilities(1);
  // Two index vectors are kept apart: parent[0] leads from a unit to its cluster, while rows[1]
  // expands cluster values to the data rows.
  const arma::Col<uword>& up = f.levels.parent[0];
  const arma::Col<uword>& rows1 = f.levels.rows[1];

  m.centering_kind = static_cast<int>(lm::noc);
  EXPECT_TRUE(same(m.data(), D));
  EXPECT_TRUE(same(m.uncenteredData(), D));
  m.centering_kind = static_cast<int>(lm::cgm);
  arma::Mat<double> centred = D;
  centred.each_row() -= m.centre;
  EXPECT_TRUE(same(m.data(), centred));
  m.centering_kind = static_cast<int>(lm::cwc);
  // Centring within clusters subtracts the cluster's model probabilities, not the average of the
  // observed codes in that cluster.
  EXPECT_TRUE(same(m.data(), D - P1.rows(up)));
  EXPECT_TRUE(same(m.dev(0), D - P1.rows(up)));

  m.means_kind = static_cast<int>(lm::noc);
  EXPECT_TRUE(same(m.latentMeans(), P1.rows(rows1)));
  m.means_kind = static_cast<int>(lm::cgm);
  arma::Mat<double> means = P1;
  means.each_row() -= m.centre;
  EXPECT_TRUE(same(m.latentMeans(), means.rows(rows1)));
  m.means_kind = static_cast<int>(lm::cwc);
  // Nothing lies above the clusters in this model, so centring their means within clusters falls
  // back to subtracting the centre, the same result as grand-mean centring.
  EXPECT_TRUE(same(m.latentMeans(), means.rows(rows1)));
  // dev(1) holds the same centred values at cluster level, four rows that are not expanded to the
  // data.
  EXPECT_TRUE(same(m.dev(1), means));

  // Deviations on the latent scale and the latent values side by side.
  arma::Mat<double> above = m.components[1]->scores.rows(up);
  EXPECT_TRUE(same(m.deviation(0), m.components[0]->scores - above));
  arma::Mat<double> top = m.components[1]->scores;
  top.each_row() -= m.grand_mean;
  EXPECT_TRUE(same(m.deviation(1), top));
  // The unit's own two columns come first, then the two of its cluster, giving a 12 x 4 matrix.
  EXPECT_TRUE(same(m.getLatent(), arma::join_rows(m.components[0]->scores, above)));
}

TEST(OneVarNominal, ASinglePartCentresItsOwnProbabilitiesAndHasNoClusterMeans) {
  nested_levels levels({});
  auto m = nominal_arguments(levels, cycling_codes(6, 2)).build(levels);
  m->centre = {0.1, 0.2};
  // With one part there is no cluster to subtract, so dev(0) takes the probabilities at the unit's
  // own scores and removes the centre; the observed codes do not enter.
  arma::Mat<double> expected = m->latentMeanLink(m->components[0]->scores, 0);
  expected.each_row() -= m->centre;
  EXPECT_TRUE(same(m->dev(0), expected));
  // No level above means no cluster means, so the result has zero columns under each centring
  // option instead of raising an error.
  for (const lm kind : {lm::noc, lm::cgm, lm::cwc}) {
    m->means_kind = static_cast<int>(kind);
    EXPECT_EQ(m->latentMeans().n_cols, 0u);
  }
}

TEST(OneVarNominal, AVariableAboveTheDataRowsIsExpandedToEveryRow) {
  nested_levels levels({blocks(4, 3)});
  // The last argument places the variable at level 1: four codes, one per cluster, which the
  // accessors below have to repeat over the 12 data rows.
  auto m = nominal_arguments(levels, cycling_codes(4, 2), 1).build(levels);
  EXPECT_EQ(m->own_level, 1u);
  const arma::Col<uword>& rows = levels.rows[1];
  EXPECT_TRUE(same(m->uncenteredData(), m->components[0]->data().rows(rows)));
  EXPECT_TRUE(same(m->getLatent(), m->components[0]->scores.rows(rows)));
  // The variable already sits at the top level, so there are no latent means above it to report.
  EXPECT_TRUE(m->sdLatentMeans().empty());
}

TEST(OneVarNominal, MissingShareAndStandardDeviationPointers) {
  nested_levels three({blocks(10, 2), blocks(2, 5)});
  nominal_arguments a(three, cycling_codes(20, 2));
  a.missing = {0, 3, 7, 11, 19};
  const auto m = a.build(three);
  // Five missing units out of 20 give 25 percent.
  EXPECT_DOUBLE_EQ(m->getMissingPercent(), 25.0);
  const auto sd = m->sd();
  EXPECT_EQ(sd.size(), 2u);
  for (const double* p : sd) EXPECT_EQ(p, nullptr);
  const auto latent = m->sdLatentMeans();
  // One pointer per coded column and level above: 2 x 2 = 4 here. The variable placed at level 1
  // further down has a single level above it, hence 2. The entries are null, so callers must check
  // before reading through them.
  EXPECT_EQ(latent.size(), 4u);
  for (const double* p : latent) EXPECT_EQ(p, nullptr);
  const auto upper = nominal_arguments(three, cycling_codes(10, 2), 1).build(three);
  EXPECT_EQ(upper->sdLatentMeans().size(), 2u);
}

TEST(OneVarNominal, TuningAdaptsEveryRecordOnlyWhenAsked) {
  nested_levels levels({blocks(4, 3)});
  auto m = nominal_arguments(levels, cycling_codes(12, 2)).build(levels);
  // An acceptance rate of 9 / 10 lies above the upper bound of 0.55, so adapting must enlarge the
  // multiplier.
  for (auto& r : m->tune_records) {
    r.accepted = 9;
    r.total = 10;
  }
  // The call without adaptation comes first because the adapting call resets the counts, after
  // which nothing would show that they had been left alone.
  m->tune(false);
  EXPECT_EQ(m->tune_records[0].multiplier, 1.5);
  EXPECT_EQ(m->tune_records[0].total, 10u);
  m->tune(true);
  for (const auto& r : m->tune_records) EXPECT_EQ(r.total, 0u);
  EXPECT_GT(m->tune_records[0].multiplier, 1.5);
  // Two levels give three records: the own part's, one for the level above and the closing one.
  EXPECT_EQ(m->tuneResults().records.size(), 3u);
}

}  // namespace
}  // namespace velto
