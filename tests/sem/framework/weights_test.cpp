/*
 * Checks how sampling weights are normalised, by building weights from a cluster view and a matrix
 * with one weight column per level and comparing level_weights and combined with values worked out
 * by hand. level_tables is built from the cluster ids (no id column for a single level) and hands
 * out the view of a given level. Accepted inputs run from one level to unbalanced clusters; the
 * refusal tests keep user errors (error) apart from internal ones (error_debug).
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <limits>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/weights.hpp"

namespace velto {
namespace {

using sem::estimator::weights;
using sem_test::level_tables;

void expect_column(const arma::Col<double>& actual, const std::vector<double>& expected,
                   const std::string& what) {
  // A failed ASSERT leaves this helper but not the calling test; it keeps the loop from indexing
  // past the end of actual.
  ASSERT_EQ(actual.n_elem, expected.size()) << what;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_DOUBLE_EQ(actual[k], expected[k]) << what << ", entry " << k;
  }
}

TEST(Weights, SingleLevelWeightsSumToTheRows) {
  const level_tables one(arma::Mat<double>(3, 0));
  // The weights sum to 8 over 3 rows, so the factor is 3/8: 2 becomes 0.75 and 4 becomes 1.5.
  const weights w(one.view(0), arma::Mat<double>(arma::vec{2, 2, 4}));
  ASSERT_EQ(w.level_weights.size(), 1u);
  expect_column(w.level_weights[0], {0.75, 0.75, 1.5}, "row weights");
  expect_column(w.combined, {0.75, 0.75, 1.5}, "combined");
}

TEST(Weights, TwoLevelsNormaliseRowsWithinClustersAndClustersOverall) {
  const level_tables two(arma::Mat<double>(arma::vec{1, 1, 2, 2}));
  // Cluster weights are read at each cluster's first row.
  const arma::Mat<double> W = {{1, 2}, {3, 99}, {1, 6}, {1, 99}};
  // Rows 1 and 3 of the first cluster sum to 4 over 2 rows, giving 0.5 and 1.5. Cluster weights 2
  // and 6 sum to 8 over 2 clusters, giving 0.5 and 1.5 again; reading a 99 would spoil them.
  const weights w(two.view(1), W);
  ASSERT_EQ(w.level_weights.size(), 2u);
  expect_column(w.level_weights[0], {0.5, 1.5, 1, 1}, "row weights");
  expect_column(w.level_weights[1], {0.5, 1.5}, "cluster weights");
  // H = 0.5 x 2 + 1.5 x 2 = 4.
  expect_column(w.combined, {0.25, 0.75, 1.5, 1.5}, "combined");
}

TEST(Weights, UnbalancedClustersKeepTheirSums) {
  // Clusters of 1, 3 and 6 rows, listed out of order.
  const arma::vec ids = {3, 2, 3, 1, 2, 3, 3, 2, 3, 3};
  const level_tables two{arma::Mat<double>(ids)};
  arma::Mat<double> W(10, 2);
  W.col(0) = arma::vec{0.2, 1.7, 3.1, 0.9, 0.4, 2.2, 1.0, 5.0, 0.3, 0.8};
  W.col(1) = arma::vec{4.0, 0.5, 4.0, 2.5, 0.5, 4.0, 4.0, 0.5, 4.0, 4.0};
  const weights w(two.view(1), W);

  const arma::Col<double>& rows = w.level_weights[0];
  for (double id = 1; id <= 3; ++id) {
    const arma::uvec members = arma::find(ids == id);
    EXPECT_NEAR(arma::accu(rows.elem(members)), static_cast<double>(members.n_elem), 1e-12) << id;
    // Proportions within a cluster are kept.
    const arma::vec given = W.col(0);
    const arma::vec ratio = rows.elem(members) / given.elem(members);
    EXPECT_NEAR(ratio.max() - ratio.min(), 0.0, 1e-12) << id;
  }
  EXPECT_NEAR(arma::accu(w.level_weights[1]), 3.0, 1e-12);
  // Cluster weights come in order of id, not of first appearance: 2.5, 0.5 and 4 sum to 7 and are
  // scaled to sum to 3.
  expect_column(w.level_weights[1], {2.5 * 3 / 7, 0.5 * 3 / 7, 4.0 * 3 / 7}, "cluster weights");
  // The products of row and cluster weights total 3/7 x (2.5 x 1 + 0.5 x 3 + 4 x 6) = 12, so a sum
  // of 10 needs the final rescaling to the number of rows.
  EXPECT_NEAR(arma::accu(w.combined), 10.0, 1e-12);
  // Within a cluster the combined weights follow the row weights.
  EXPECT_NEAR(w.combined[0] / w.combined[2], rows[0] / rows[2], 1e-12);
}

TEST(Weights, RefusesWeightsThatCannotBeNormalised) {
  const std::string refusal =
      "ERROR: Sampling weights must be finite and not negative, and the weights\n"
      "       of every cluster must have a positive sum.";
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    const char* what;
    arma::Mat<double> W;  // one level if one column, else clusters (1, 1, 2, 2)
  };
  const std::vector<row> rows = {
      {"negative row weight", arma::Mat<double>(arma::vec{1, -1, 2})},
      {"infinite row weight", arma::Mat<double>(arma::vec{1, inf, 2})},
      {"missing row weight", arma::Mat<double>(arma::vec{1, nan, 2})},
      {"all row weights zero", arma::Mat<double>(arma::vec{0, 0, 0})},
      {"a cluster of zero row weights", {{0, 1}, {0, 1}, {1, 1}, {1, 1}}},
      {"negative row weight in a cluster", {{2, 1}, {-1, 1}, {1, 1}, {1, 1}}},
      {"negative cluster weight", {{1, -1}, {1, -1}, {1, 2}, {1, 2}}},
      {"infinite cluster weight", {{1, inf}, {1, inf}, {1, 2}, {1, 2}}},
      {"all cluster weights zero", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
  };
  const level_tables one(arma::Mat<double>(3, 0));
  const level_tables two(arma::Mat<double>(arma::vec{1, 1, 2, 2}));
  for (const row& r : rows) {
    // The column count picks the view, so the shape always fits and the values alone can cause the
    // refusal.
    const sem::estimator::cluster view = r.W.n_cols == 1 ? one.view(0) : two.view(1);
    // error_debug is caught ahead of error so that an internal error is reported as such and not
    // compared with the user's message.
    try {
      weights w(view, r.W);
      ADD_FAILURE() << r.what << " accepted";
    } catch (const error_debug& e) {
      ADD_FAILURE() << r.what << ": internal error " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), refusal) << r.what;
    }
  }
  // A row of zero weight is fine while its cluster has weight.
  EXPECT_NO_THROW(weights(two.view(1), arma::Mat<double>{{0, 1}, {1, 1}, {1, 0}, {1, 0}}));
}

TEST(Weights, RefusesTheWrongShape) {
  const auto internal = [](const sem::estimator::cluster& view, const arma::Mat<double>& W) {
    try {
      weights w(view, W);
    } catch (const error_debug& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  const level_tables two(arma::Mat<double>(arma::vec{1, 1, 2, 2}));
  // This view has two levels and so needs two columns; one too few and one too many are both
  // refused.
  EXPECT_EQ(internal(two.view(1), arma::Mat<double>(4, 1, arma::fill::ones)), "Improper weights.");
  EXPECT_EQ(internal(two.view(1), arma::Mat<double>(4, 3, arma::fill::ones)), "Improper weights.");
  // Three levels with three matching columns: the shape is right, and the number of levels is what
  // gets refused.
  const level_tables three(sem_test::balanced_ids({2, 2}, 2));
  EXPECT_EQ(internal(three.view(2), arma::Mat<double>(8, 3, arma::fill::ones)), "Too many levels.");
}

}  // namespace
}  // namespace velto
