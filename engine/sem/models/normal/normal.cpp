/*
 * Constructs the continuous-outcome regression model by splitting its arguments between two bases,
 * and tells a plain model from its variants at run time. `Outcome` takes the columns, computed
 * terms and levels, `RegressionCore` the clusters, priors and switches; `missing_rows` reaches
 * both, as a yes/no flag in the first and as the list in the second.
 */
#include "sem/models/normal/normal.hpp"

#include <typeinfo>

namespace velto {
namespace sem {

// Every normal model takes these arguments and builds the virtual Outcome
// base from them itself, as the most-derived class must.
Normal::Normal(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
               const unsigned& outcome_column,
               const estimator::index_column& predictor_columns,
               const std::vector<estimator::compute>& predictor_computes,
               const std::vector<estimator::index_column>& level_columns,
               const std::vector<std::vector<estimator::compute>>& level_computes,
               const std::vector<estimator::index_column>& phantom_columns,
               const unsigned& n_levels, const unsigned& own_level,
               const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
               const bool& has_intercept, const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, 0, estimator::index_column{outcome_column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_rows.is_empty()),
      RegressionCore(missing_rows, clusters, priors, draw_resid, has_intercept,
                     random_intercepts) {}

// `typeid` of a polymorphic object gives its dynamic type, so a class derived from `Normal` that
// inherits this method answers false.
bool Normal::plain_normal() const { return typeid(*this) == typeid(Normal); }

}  // namespace sem
}  // namespace velto
