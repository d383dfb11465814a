#ifndef VELTO_SEM_MODELS_NORMAL_HPP
#define VELTO_SEM_MODELS_NORMAL_HPP

#include <armadillo>

#include <vector>

#include "sem/models/regression_core.hpp"

namespace velto {
namespace sem {

/// The outcome model of one observed continuous variable:
/// y = X beta + sum_l Z_l u_l + e, e ~ N(0, sigma^2), u_lj ~ N(0, Sigma_l).
class Normal : public RegressionCore {
 public:
  Normal(const Estimator* owner,
         const arma::Col<unsigned long long>& missing_rows,
         const unsigned& outcome_column,
         const estimator::index_column& predictor_columns,
         const std::vector<estimator::compute>& predictor_computes,
         const std::vector<estimator::index_column>& level_columns,
         const std::vector<std::vector<estimator::compute>>& level_computes,
         const std::vector<estimator::index_column>& phantom_columns,
         const unsigned& n_levels, const unsigned& own_level,
         const estimator::cluster& clusters, const int* priors,
         const bool& draw_resid, const bool& has_intercept,
         const std::vector<unsigned>& random_intercepts);
};

}  // namespace sem
}  // namespace velto

#endif
