// The row a normal model adds to the chain's parameter values after a draw:
// its parameters, then the standardised coefficients and the shares of the
// outcome's total variance.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

// Flattens column by column, so a result of any shape compares as a plain list of values.
std::vector<double> as_vector(const arma::Mat<double>& x) {
  return arma::conv_to<std::vector<double>>::from(arma::vectorise(x));
}

/// The per-level variance summary of a draw, written as a draw writes it.
struct summary {
  std::vector<double> std_beta;
  double fixed;
  // One entry per level in the order of form::levels, with 0.0 where a level lacks that kind of
  // effect.
  std::vector<double> intercepts, slopes;
  double resid;
};

// Stands in for a draw by setting the fields postDraw reads. The total is the sum of all parts, so
// the expected shares of a form add up to 1. The second form gives 2.0 + 0.5 + 1.0 + 0.5 = 4,
// hence shares of 0.5, 0.25, 0.125 and 0.125.
void write(sem::Normal& model, const summary& s) {
  model.std_beta = arma::Col<double>(s.std_beta);
  model.fixed_variance = s.fixed;
  model.intercept_variances = s.intercepts;
  model.slope_variances = s.slopes;
  model.resid_var = s.resid;
  double total = s.fixed + s.resid;
  for (const double v : s.intercepts) total += v;
  for (const double v : s.slopes) total += v;
  // Both sums stay at zero even when the per-level vectors are not, so shares taken from them
  // would come out as 0 and fail the comparison.
  model.intercept_variance_sum = 0.0;
  model.slope_variance_sum = 0.0;
  model.total_variance = total;
}

struct form {
  const char* what;
  std::vector<unsigned> per_cluster;  ///< data set: rows per cluster, upwards
  // Units at the highest level: {4} with 5 gives 20 rows, and an empty per_cluster with 12 gives
  // 12 single rows.
  unsigned top;
  index_column predictors;
  std::vector<index_column> levels;
  // When true, the first standardised coefficient is left out of the report; the 9.0 in the table
  // marks it and must never appear in expected.
  bool has_intercept;
  summary drawn;
  // Order: coefficients, fixed share, each level's intercept and slope shares, residual share. A
  // kind of effect the level lacks has no entry at all, not a zero.
  std::vector<double> expected;  ///< postDraw after that summary
};

// Totals: 4 in the first rows, so every share is a quarter's multiple.
const std::vector<form>& forms() {
  // Static, because callers keep references to its rows after the call returns.
  static const std::vector<form> table = {
      {"intercept only, no random effects", {}, 12, {0}, {}, true,
       {{9.0}, 0.0, {}, {}, 2.0}, {0.0, 1.0}},
      {"intercept, two predictors, random intercept and slope", {4}, 5, {0, 2, 3}, {{0, 2}}, true,
       {{9.0, 0.3, -0.2}, 2.0, {1.0}, {0.5}, 0.5}, {0.3, -0.2, 0.5, 0.25, 0.125, 0.125}},
      {"slope-only level", {4}, 5, {0, 2}, {{2}}, true,
       {{9.0, 0.4}, 1.0, {0.0}, {2.0}, 1.0}, {0.4, 0.25, 0.5, 0.25}},
      {"intercept-only level", {4}, 5, {0, 2}, {{0}}, true,
       {{9.0, 0.4}, 1.0, {2.0}, {0.0}, 1.0}, {0.4, 0.25, 0.5, 0.25}},
      {"no intercept: the first coefficient is reported", {}, 12, {2, 3}, {}, false,
       {{0.7, -0.1}, 3.0, {}, {}, 1.0}, {0.7, -0.1, 0.75, 0.25}},
      {"level without random effects adds nothing", {2, 3}, 3, {0, 2}, {{}, {0}}, true,
       {{9.0, 0.4}, 1.0, {0.0, 2.0}, {0.0, 0.0}, 1.0}, {0.4, 0.25, 0.5, 0.25}},
      {"no coefficients", {}, 12, {}, {}, true, {{}, 0.0, {}, {}, 1.0}, {0.0, 1.0}},
  };
  return table;
}

std::shared_ptr<sem::Normal> build(normal_world& world, const form& f) {
  normal_setup s;
  s.predictors = f.predictors;
  s.levels = f.levels;
  s.has_intercept = f.has_intercept;
  return world.make(s);
}

TEST(NormalReport, SharesFollowCoefficientsInLabelOrder) {
  // An empty matrix is enough here, since the shares have to come from the stored summary alone.
  const arma::Mat<double> unused;
  for (const form& f : forms()) {
    SCOPED_TRACE(f.what);
    normal_world world(f.per_cluster, f.top);
    auto model = build(world, f);
    write(*model, f.drawn);
    const arma::Mat<double> derived = model->postDraw(unused);
    EXPECT_EQ(derived.n_cols, 1u);
    const std::vector<double> got = as_vector(derived);
    // Stops on a length mismatch, because the loop below indexes expected by the positions of got.
    ASSERT_EQ(got.size(), f.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], f.expected[i]) << i;
  }
}

// No summary is written here, so the values are unknown, but the length must already match what a
// draw will report.
TEST(NormalReport, BeforeTheFirstDrawTheLengthIsKnownAndEveryValueNaN) {
  for (const form& f : forms()) {
    SCOPED_TRACE(f.what);
    normal_world world(f.per_cluster, f.top);
    auto model = build(world, f);
    const std::vector<double> got = as_vector(model->postDraw(world.data));
    EXPECT_EQ(got.size(), f.expected.size());
    for (const double v : got) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(model->params(world.data).n_elem, model->params().n_elem + f.expected.size());
  }
}

TEST(NormalReport, ParamsOfDataAppendsTheSharesToTheParameters) {
  normal_world world({4}, 5);
  const form& f = forms()[1];
  auto model = build(world, f);
  // The symmetric 2 x 2 matrix is reported as three values, 1.5, 0.2, 0.5, with the covariance
  // once.
  model->level_covariances[0] = {{1.5, 0.2}, {0.2, 0.5}};
  // Differs from the standardised 9.0, 0.3, -0.2, so a mix-up of raw and standardised coefficients
  // shows.
  model->beta = {1.0, 2.0, 3.0};
  // Also sets resid_var to 0.5, the fourth expected value, between the covariances and the
  // coefficients.
  write(*model, f.drawn);
  const std::vector<double> expected = {1.5,  0.2,  0.5,  0.5,  1.0,   2.0,  3.0,
                                        0.3, -0.2, 0.5, 0.25, 0.125, 0.125};
  EXPECT_EQ(as_vector(model->params(world.data)), expected);
}

/// A model whose derived values are replaced, as a variant class replaces its
/// residual figure.
class Relabelled : public sem::Normal {
 public:
  // The virtual base is built here, by the most-derived class.
  Relabelled(const sem::Estimator* owner, const sem::estimator::cluster& units, const int* priors)
      : sem::estimator::Outcome(owner, 0, index_column{1}, index_column{0, 2}, {}, {}, {}, {}, 0,
                                0, false),
        sem::Normal(owner, index_column{}, 1, index_column{0, 2}, {}, {}, {}, {}, 0, 0, units,
                    priors, true, true, {}) {}
  arma::Mat<double> postDraw(const arma::Mat<double>&) const override {
    return arma::Mat<double>(1, 1, arma::fill::value(42.0));
  }
};

// The call goes through a base reference, so the 42 arrives only if params(data) dispatches
// postDraw virtually.
TEST(NormalReport, ParamsOfDataTakesTheDerivedValuesOfTheMostDerivedClass) {
  normal_world world({}, 12);
  const int priors[2] = {2, 2};
  Relabelled model(&world.owner, world.view(0), priors);
  const sem::estimator::Outcome& outcome = model;
  const std::vector<double> got = as_vector(outcome.params(world.data));
  // One extra value, from the override; the normal model's own report would add three here: one
  // slope, the fixed share and the residual share.
  ASSERT_EQ(got.size(), model.params().n_elem + 1);
  EXPECT_EQ(got.back(), 42.0);
}

}  // namespace
}  // namespace velto
