#ifndef VELTO_TESTS_SEM_MODELS_MULTI_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_MULTI_FIXTURES_HPP

// Fake members of a residual block: each reads its residuals and its
// predicted values from two fixed data columns and keeps the five variance
// quantities a block reads or writes in fields of its own.

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/core/multi.hpp"

namespace velto {
namespace sem_test {

class BlockMember : public FakeOutcome {
 public:
  arma::uword residual_column, predicted_column;
  double resid_var;
  double total = 0.0, coef = 0.0, slope = 0.0, icept = 0.0;
  /// The block that attached itself; not owned, so that tests leave no cycle.
  std::weak_ptr<sem::Multi> block;

  /// Outcome column `outcome`; residuals and predictions from data columns.
  BlockMember(const sem::Estimator* owner, unsigned outcome, arma::uword residuals,
              arma::uword predictions, double variance, unsigned level = 0)
      : Outcome(owner, 0, index_column{outcome}, index_column{}, {},
                std::vector<index_column>{}, {}, std::vector<index_column>{}, 0, level, false),
        FakeOutcome(owner, index_column{outcome}, index_column{}, {}, 0, level, false),
        residual_column(residuals),
        predicted_column(predictions),
        resid_var(variance) {}

  sem::estimator::constraint constraint(const sem::parameter_type& kind, const unsigned&,
                                        const unsigned&) override {
    double* slot = kind == sem::param_residual_variance      ? &resid_var
                   : kind == sem::param_total_variance       ? &total
                   : kind == sem::param_coefficient_variance ? &coef
                   : kind == sem::param_slope_variance       ? &slope
                   : kind == sem::param_intercept_variance   ? &icept
                                                             : nullptr;
    if (slot == nullptr) throw error_debug("Unrecognized constraint for Fake model.");
    return sem::estimator::constraint(rng, {*slot, 1, {slot}});
  }
  // A view of an empty matrix's column is not formed: no rows, an empty column.
  arma::Mat<double> compute_residual(const arma::Mat<double>& rows) const override {
    if (rows.n_rows == 0) return arma::Mat<double>(0, 1);
    return rows.col(residual_column);
  }
  arma::Mat<double> compute_predicted(const arma::Mat<double>& rows) const override {
    if (rows.n_rows == 0) return arma::Mat<double>(0, 1);
    return rows.col(predicted_column);
  }
  void addMulti(std::shared_ptr<sem::Multi> b) override { block = b; }
};

/// p members over a data matrix whose columns 0 ... p-1 are the outcomes,
/// p ... 2p-1 the residuals and 2p ... 3p-1 the predictions.
inline std::vector<std::shared_ptr<sem::estimator::Outcome>> block_members(
    const sem::Estimator* owner, const std::vector<double>& variances, unsigned level = 0) {
  const arma::uword p = variances.size();
  std::vector<std::shared_ptr<sem::estimator::Outcome>> out;
  for (arma::uword i = 0; i < p; ++i)
    out.push_back(std::make_shared<BlockMember>(owner, static_cast<unsigned>(i), p + i,
                                                2 * p + i, variances[i], level));
  return out;
}

/// n rows over `block_members`' columns whose residual columns p ... 2p-1
/// are L z, z standard normal from the seed's stream; the rest are 0.
inline arma::Mat<double> correlated_residuals(arma::uword n, const arma::Mat<double>& L,
                                              int seed) {
  const arma::uword p = L.n_rows;
  Random rng(seed, 2);
  arma::Mat<double> data(n, 3 * p, arma::fill::zeros);
  for (arma::uword r = 0; r < n; ++r) {
    arma::Col<double> z(p);
    for (arma::uword j = 0; j < p; ++j) z[j] = rng.rnorm();
    data(r, arma::span(p, 2 * p - 1)) = (L * z).t();
  }
  return data;
}

/// Row r of n in cluster r % clusters of the level above: the parent column
/// and the count a cluster view points to, kept while the view is used.
struct cyclic_clusters {
  arma::Col<arma::uword> cluster_of;
  unsigned n_clusters = 0;

  /// Points `view` at them; with no clusters the view stays as it is.
  void attach(sem::estimator::cluster& view, arma::uword n, unsigned clusters) {
    if (clusters == 0) return;
    n_clusters = clusters;
    cluster_of.set_size(n);
    for (arma::uword r = 0; r < n; ++r) cluster_of[r] = r % clusters;
    view.parents.push_back(&cluster_of);
    view.counts.push_back(&n_clusters);
  }
};

inline BlockMember& member(const std::vector<std::shared_ptr<sem::estimator::Outcome>>& m,
                           std::size_t i) {
  return dynamic_cast<BlockMember&>(*m[i]);
}

}  // namespace sem_test
}  // namespace velto

#endif
