#ifndef VELTO_SEM_MODELS_MULTI_NORMAL_HPP
#define VELTO_SEM_MODELS_MULTI_NORMAL_HPP

#include <armadillo>

#include <vector>

#include "sem/models/block/multi_regression.hpp"

namespace velto {
namespace sem {

/// The regression of several continuous outcomes on one predictor set,
/// with a joint coefficient matrix and residual covariance; it imputes the
/// missing values of every outcome.
class MultiNormal : public MultiRegression {
 public:
  /// Per outcome, the data rows whose value the model draws, as handed over.
  std::vector<estimator::index_column> missing_rows;

  /// `missing_rows`: per outcome, data rows of the whole data matrix; a unit
  /// of a level above the data rows is drawn when its representative row is
  /// listed. `n_levels` counts the levels of random effects, which the model
  /// refuses. `error_debug` unless there is one list per outcome.
  MultiNormal(const Estimator* owner, const std::vector<estimator::index_column>& missing_rows,
              const std::vector<unsigned>& outcome_columns,
              const estimator::index_column& predictor_columns,
              const std::vector<estimator::compute>& predictor_computes,
              const unsigned& n_levels, const unsigned& level,
              const estimator::cluster& cluster, const int* priors, const bool& draw_resid,
              const bool& has_intercept);
  MultiNormal(const Estimator* owner, const std::vector<estimator::index_column>& missing_rows,
              const estimator::index_column& outcome_columns,
              const estimator::index_column& predictor_columns,
              const std::vector<estimator::compute>& predictor_computes,
              const unsigned& n_levels, const unsigned& level,
              const estimator::cluster& cluster, const int* priors, const bool& draw_resid,
              const bool& has_intercept);

  /// Not a number: the outcomes have one each.
  double getMissingPercent() const override;
  /// Per outcome, the share of the level's units it draws, in percent.
  std::vector<double> getMissingPercents() const override;
};

}  // namespace sem
}  // namespace velto

#endif
