#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "model/model.hpp"
#include "sem/sampler/first_imputation.hpp"

namespace velto {
namespace {

const double nan = arma::datum::nan;

// One model's outcome columns before and after; every other column untouched.
TEST(FirstImputation, MissingOutcomesStartAtTheObservedMeanOnTheModelsScale) {
  struct row {
    const char* statement;
    const char* outcome;
    std::vector<double> before, after;
  };
  const double e2 = std::exp(2.0), e4 = std::exp(4.0);
  const std::vector<row> rows = {
      {"y ~ x", "y", {1, nan, 2, 6, nan}, {1, 3, 2, 6, 3}},
      // The mean of log y is 2, so the start is exp(2), not the plain mean.
      {"log(y) ~ x", "y", {1, e2, e4, nan}, {1, e2, e4, e2}},
      // Ordinal codes start at their plain mean, which need not be a code.
      {"b12 ~ x", "b12", {1, 2, 2, nan}, {1, 2, 2, 5.0 / 3.0}},
      // Nothing observed: nothing to start from.
      {"y ~ x", "y", {nan, nan, nan}, {nan, nan, nan}},
      {"log(y) ~ x", "y", {nan, nan}, {nan, nan}},
      {"y ~ x", "y", {1, 2}, {1, 2}},
  };
  for (const row& r : rows) {
    model_test::variables v = model_test::single_level();
    const Model model(r.statement, v.list, &v.defines);
    arma::Mat<double> data(r.before.size(), v.next_column, arma::fill::value(7.5));
    const unsigned c = v[r.outcome]->index;
    data.col(c) = arma::Col<double>(r.before);
    arma::Mat<double> expected = data;
    expected.col(c) = arma::Col<double>(r.after);

    sem::firstImputation(model, data);
    // Missing entries compare equal through a stand-in value.
    data.replace(nan, -999.0);
    expected.replace(nan, -999.0);
    EXPECT_TRUE(arma::approx_equal(data, expected, "reldiff", 1e-12))
        << r.statement << "\n" << data.col(c).t();
  }
}

TEST(FirstImputation, NominalDummiesStartAtZeroAndOtherKindsDrawTheirOwn) {
  model_test::variables v = model_test::single_level();
  const Model nominal("g ~ x", v.list, &v.defines);
  const Model latent("f ~ x", v.list, &v.defines);
  arma::Mat<double> data(3, v.next_column);
  data.fill(nan);
  const unsigned g2 = v["g.2"]->index, g3 = v["g.3"]->index;
  data(0, g2) = 1;
  data(0, g3) = 0;

  sem::firstImputation(latent, data);
  EXPECT_TRUE(data.col(v["f"]->index).has_nan());

  sem::firstImputation(nominal, data);
  EXPECT_TRUE(arma::approx_equal(data.col(g2), arma::vec{1, 0, 0}, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(data.col(g3), arma::vec{0, 0, 0}, "absdiff", 0));
  EXPECT_TRUE(data.col(v["g"]->index).has_nan());  // the category column is left alone
}

}  // namespace
}  // namespace velto
