#ifndef VELTO_BENCH_NORMAL_WORKLOAD_HPP
#define VELTO_BENCH_NORMAL_WORKLOAD_HPP

// Random-intercept regression workloads for the normal model's benchmarks:
// y = 1 + 0.5 x1 - 0.3 x2 + u_j + e, u_j ~ N(0, 0.3), e ~ N(0, 1), x1
// standard normal, x2 a 0/1 indicator, a share of y missing at random; all
// generated from a fixed seed. The level tables and the model set are the
// test fixtures'.

#include <armadillo>

#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/compute.hpp"
#include "sem/models/normal/normal.hpp"

#include "../tests/sem/framework/cluster_fixtures.hpp"
#include "../tests/sem/framework/fakes.hpp"

namespace velto {
namespace bench {

using index_column = sem::estimator::index_column;

class normal_workload {
 public:
  // Data columns.
  static constexpr unsigned ones = 0, y = 1, x1 = 2, x2 = 3, cluster = 4, z = 5;

  sem_test::FakeEstimator owner;
  sem_test::level_tables tables;
  arma::Mat<double> data;
  index_column missing;  ///< rows whose y is missing (filled with the observed mean)

  /// `clusters` x `per_cluster` rows; `missing_share` of y missing. Column z
  /// is a second outcome, 0.4 y + x1 + N(0, 1), for models that use y as a
  /// predictor.
  normal_workload(unsigned clusters, unsigned per_cluster, double missing_share, int seed = 20260)
      : owner(seed, 2), tables(sem_test::balanced_ids({per_cluster}, clusters)) {
    const arma::uword n = static_cast<arma::uword>(clusters) * per_cluster;
    Random g(seed + 1, 5);
    data.set_size(n, 6);
    const arma::Col<double> u = std::sqrt(0.3) * g.randn(static_cast<int>(clusters), 1);
    std::vector<arma::uword> gaps;
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword j = i / per_cluster;
      data(i, ones) = 1.0;
      data(i, x1) = g.rnorm();
      data(i, x2) = g.runif() < 0.5 ? 1.0 : 0.0;
      data(i, y) = 1.0 + 0.5 * data(i, x1) - 0.3 * data(i, x2) + u[j] + g.rnorm();
      data(i, z) = 0.4 * data(i, y) + data(i, x1) + g.rnorm();
      data(i, cluster) = static_cast<double>(j + 1);
      if (g.runif() < missing_share) gaps.push_back(i);
    }
    missing = arma::conv_to<index_column>::from(gaps);
    arma::Col<double> observed = data.col(y);
    observed.shed_rows(arma::conv_to<arma::uvec>::from(missing));
    const double fill = observed.is_empty() ? 0.0 : arma::mean(observed);
    for (const auto i : missing) data(i, y) = fill;
  }
  normal_workload(const normal_workload&) = delete;
  normal_workload& operator=(const normal_workload&) = delete;

  /// outcome ~ 1 + predictors + (1 | cluster) at the data rows, default prior
  /// kinds; `gaps` are its missing rows.
  std::shared_ptr<sem::Normal> model(unsigned outcome, const index_column& predictors,
                                     const index_column& gaps) {
    static const int priors[2] = {2, 2};
    return std::make_shared<sem::Normal>(
        &owner, gaps, outcome, predictors, std::vector<sem::estimator::compute>{},
        std::vector<index_column>{index_column{ones}},
        std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
        0u, tables.view(1), priors, true, true, std::vector<unsigned>{1});
  }

  /// y ~ 1 + x1 + x2 + (1 | cluster) with y's missing rows.
  std::shared_ptr<sem::Normal> outcome_model() {
    return model(y, index_column{ones, x1, x2}, missing);
  }
};

}  // namespace bench
}  // namespace velto

#endif
