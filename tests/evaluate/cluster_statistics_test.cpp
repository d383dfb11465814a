#include "evaluate/cluster_statistics.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "evaluate/error.hpp"

namespace {

namespace ev = velto::evaluate;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Clusters in scrambled data order: 3 (rows 0, 2, 5), 1 (rows 1, 4), 2 (rows 3,
// 7), a missing identifier (row 6), 5 (row 8, a single row), 4 (rows 9, 10,
// one x missing), and 0 written as 0.0 and -0.0 (rows 11, 12: one cluster).
struct ClusterData : ::testing::Test {
  const arma::vec id = {3, 1, 3, 2, 1, 3, nan, 2, 5, 4, 4, 0.0, -0.0};
  const arma::vec x = {1.5, 2, 4.5, -1, 7, 3.25, 10, 2, 8, 1, nan, 6, 9};
};

void expect_near(const arma::vec& got, const arma::vec& expected) {
  ASSERT_EQ(got.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i << " is " << got[i];
    } else {
      EXPECT_NEAR(got[i], expected[i], 1e-14) << "row " << i;
    }
  }
}

// Cluster means and SDs (divisor n − 1) computed with python3 mpmath.
const double m3 = 3.0833333333333333, s3 = 1.506928443335427;
const double m1 = 4.5, s1 = 3.5355339059327376;
const double m2 = 0.5, s2 = 2.1213203435596426;
const double m0 = 7.5, s0 = 2.1213203435596426;

TEST_F(ClusterData, MeansPerCluster) {
  expect_near(ev::aggregate_mn(x, id), {m3, m1, m3, m2, m1, m3, nan, m2, 8.0, nan, nan, m0, m0});
}

TEST_F(ClusterData, StandardDeviationsPerCluster) {
  // A single-row cluster has SD 0.
  expect_near(ev::aggregate_sd(x, id), {s3, s1, s3, s2, s1, s3, nan, s2, 0.0, nan, nan, s0, s0});
}

TEST_F(ClusterData, CenteringAndStandardisingPerCluster) {
  expect_near(ev::center(x, id), {1.5 - m3, 2 - m1, 4.5 - m3, -1 - m2, 7 - m1, 3.25 - m3, nan,
                                  2 - m2, 0.0, nan, nan, 6 - m0, 9 - m0});
  const double r = 0.70710678118654752;
  expect_near(ev::scale(x, id), {-1.0507024008577289, -r, 0.94010214813586274, -r, r,
                                 0.1106002527218662, nan, r, nan, nan, nan, -r, r});
}

TEST(ClusterStatistics, EmptyAndAllMissingIdentifiers) {
  const arma::vec empty;
  EXPECT_EQ(ev::aggregate_mn(empty, empty).n_elem, 0u);
  const arma::vec none = ev::aggregate_sd(arma::vec{1.0, 2.0}, arma::vec{nan, nan});
  ASSERT_EQ(none.n_elem, 2u);
  EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[1]));
}

TEST(ClusterStatistics, RefusesIdentifierOfAnotherLength) {
  EXPECT_THROW(ev::aggregate_mn(arma::vec{1.0, 2.0}, arma::vec{1.0}), ev::error_debug);
}

// Many clusters against a direct computation from each cluster's own rows,
// with the rows scattered and with the data stored cluster by cluster (in
// descending order of identifier), which are grouped in different ways.
TEST(ClusterStatistics, AgreeWithDirectComputationOnManyClusters) {
  arma::arma_rng::set_seed(20261217);
  const arma::uword n = 20000;
  const arma::vec scattered = arma::floor(arma::randu<arma::vec>(n) * 400.0) - 50.0;
  const arma::vec x = arma::randn<arma::vec>(n) * 3.0 + 1.0;
  for (const arma::vec& id : {scattered, arma::vec(arma::sort(scattered, "descend"))}) {
    const arma::vec mn = ev::aggregate_mn(x, id);
    const arma::vec sd = ev::aggregate_sd(x, id);
    for (const double v : arma::vec(arma::unique(id))) {
      const arma::uvec rows = arma::find(id == v);
      const arma::vec values = x.elem(rows);
      const double m = arma::accu(values) / values.n_elem;
      const double s =
          values.n_elem < 2 ? 0.0
                            : std::sqrt(arma::accu(arma::square(values - m)) / (values.n_elem - 1));
      for (const arma::uword i : rows) {
        ASSERT_NEAR(mn[i], m, 1e-12) << "cluster " << v;
        ASSERT_NEAR(sd[i], s, 1e-12) << "cluster " << v;
      }
    }
  }
}

// Data stored cluster by cluster, with 0.0 and -0.0 in one cluster and a
// missing identifier inside a run.
TEST(ClusterStatistics, GroupedRowsWithSignedZeroAndMissingIdentifier) {
  arma::vec id(100);
  id.head(30).fill(2.0);
  id.subvec(30, 98).fill(0.0);
  id[31] = -0.0;
  id[33] = -0.0;
  id[50] = nan;
  id[99] = 2.0;  // a late row of the first cluster
  const arma::vec x = arma::regspace(1.0, 100.0);
  const double m2 = (arma::accu(x.head(30)) + 100.0) / 31.0;
  const double m0 = (arma::accu(x.subvec(30, 98)) - 51.0) / 68.0;
  const arma::vec mn = ev::aggregate_mn(x, id);
  for (arma::uword i = 0; i < id.n_elem; ++i) {
    if (i == 50) {
      EXPECT_TRUE(std::isnan(mn[i]));
    } else {
      EXPECT_NEAR(mn[i], id[i] == 2.0 ? m2 : m0, 1e-13) << "row " << i;
    }
  }
}

}  // namespace
