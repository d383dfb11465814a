#ifndef VELTO_SEM_MODELS_MULTI_FACTOR_HPP
#define VELTO_SEM_MODELS_MULTI_FACTOR_HPP

#include <armadillo>

#include <vector>

#include "sem/models/block/multi_regression.hpp"

namespace velto {
namespace sem {

/// The regression of several latent factors on one predictor set, drawn
/// jointly: the factors are never observed, so every step draws the whole
/// column of each factor. It adds no identification constraint of its own.
class MultiFactor : public MultiRegression {
 public:
  /// The arguments of `MultiNormal` without missing rows; the outcomes are
  /// the factors' data columns.
  MultiFactor(const Estimator* owner, const std::vector<unsigned>& outcome_columns,
              const estimator::index_column& predictor_columns,
              const std::vector<estimator::compute>& predictor_computes,
              const unsigned& n_levels, const unsigned& level,
              const estimator::cluster& cluster, const int* priors, const bool& draw_resid,
              const bool& has_intercept);
  MultiFactor(const Estimator* owner, const estimator::index_column& outcome_columns,
              const estimator::index_column& predictor_columns,
              const std::vector<estimator::compute>& predictor_computes,
              const unsigned& n_levels, const unsigned& level,
              const estimator::cluster& cluster, const int* priors, const bool& draw_resid,
              const bool& has_intercept);

  /// Every value of a factor is drawn: 100.
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
};

}  // namespace sem
}  // namespace velto

#endif
