#include <gtest/gtest.h>

#include <armadillo>

#include <string>
#include <vector>

#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace {

/// Reaches the core's run helpers; never built.
struct runs_access : sem::RegressionCore {
  using RegressionCore::accumulate_runs;
  using RegressionCore::build_runs;
  using RegressionCore::cluster_runs;
};

// Per-cluster sums over runs of rows, four clusters side by side, must equal
// one pass over the rows to the bit: each cluster's additions keep their
// order. The values span many magnitudes, so that any other order of
// addition rounds differently.
TEST(RegressionCoreRuns, ClusterSumsEqualOnePassOverTheRowsToTheBit) {
  struct row {
    std::string what;
    std::vector<arma::uword> index;
  };
  const std::vector<row> rows = {
      {"groups of four equal runs",
       {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8}},
      {"a cluster twice in one group", {0, 0, 1, 1, 0, 0, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1}},
      {"a cluster in two groups", {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 4, 5, 5, 6, 6}},
      {"runs of unequal length", {0, 1, 1, 2, 2, 2, 3, 4, 4, 4, 4, 5}},
      {"no rows", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const arma::Col<arma::uword> index(r.index);
    const arma::uword n = index.n_elem;
    arma::vec v(n);
    for (arma::uword i = 0; i < n; ++i)
      v[i] = (i % 3 == 0 ? 1e16 : 1.0) * (i % 2 ? -1.0 : 1.0) + 0.1 * static_cast<double>(i);
    const arma::uword clusters = n == 0 ? 1 : index.max() + 1;

    arma::vec sum(clusters, arma::fill::zeros), squares(clusters, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) {
      sum[index[i]] += v[i];
      squares[index[i]] += v[i] * v[i];
    }

    runs_access::cluster_runs runs;
    runs_access::build_runs(&index, runs);
    EXPECT_EQ(runs.top, n == 0 ? 0 : clusters);
    arma::vec got_sum(clusters, arma::fill::zeros), got_squares(clusters, arma::fill::zeros);
    double* const out[2] = {got_sum.memptr(), got_squares.memptr()};
    runs_access::accumulate_runs<2>(runs, out, [&](const arma::uword& i, double* s) {
      s[0] += v[i];
      s[1] += v[i] * v[i];
    });
    for (arma::uword c = 0; c < clusters; ++c) {
      EXPECT_EQ(got_sum[c], sum[c]) << "cluster " << c;
      EXPECT_EQ(got_squares[c], squares[c]) << "cluster " << c;
    }
  }
}

}  // namespace
}  // namespace velto
