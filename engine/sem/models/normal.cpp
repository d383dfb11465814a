/*
 * Builds the model of one continuous outcome on the regression core, and answers each further
 * operation defined here with an `error_debug` that names the call. The constructor hands the
 * outcome column, predictors and levels to `Outcome`, and the clusters, priors and sampling
 * switches to `RegressionCore`. The refusing methods read no argument and change no member, so a
 * caller that catches the exception still holds the model as it was.
 */
#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// `Outcome` is initialised here although it is an indirect base: as a virtual base it is built by
// the most-derived class. The braces make a one-element column list holding `outcome_column`,
// where parentheses would pass the number as a length. The last `Outcome` argument is true as soon
// as one missing row is listed.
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

// Operations of the sampling sweep, model fit, shared parameters and the
// conjugate solver; each arrives with the step that needs it.
void Normal::draw(arma::Mat<double>&) { throw error_debug("Normal::draw is not available."); }

// This overload and the next spell their parameters in the message, which tells a caught error of
// one from the other.
arma::Col<double> Normal::logLiklihood(const arma::Mat<double>&, const int&) const {
  throw error_debug("Normal::logLiklihood(data, level) is not available.");
}

double Normal::logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Normal::logLiklihood(data) is not available.");
}

arma::Col<double> Normal::marginal_logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Normal::marginal_logLiklihood is not available.");
}

double Normal::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  throw error_debug("Normal::betaCovB is not available.");
}

estimator::constraint Normal::constraint(const parameter_type&, const unsigned&,
                                         const unsigned&) {
  throw error_debug("Normal::constraint is not available.");
}

// The three `distributionFunc` overloads differ only in their arguments, so each message repeats
// its own list.
Normal::normal_factor Normal::distributionFunc(const distribution_type&,
                                               const autosolver::solution&,
                                               const int&) const {
  throw error_debug("Normal::distributionFunc(type, solution, level) is not available.");
}

Normal::normal_1D_factor Normal::distributionFunc(const distribution_type&,
                                                  const autosolver::solution&) const {
  throw error_debug("Normal::distributionFunc(type, solution) is not available.");
}

Normal::inv_gamma_factor Normal::distributionFunc(const distribution_type&) const {
  throw error_debug("Normal::distributionFunc(type) is not available.");
}

void Normal::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                     const distribution_type&) {
  throw error_debug("Normal::addDist is not available.");
}

}  // namespace sem
}  // namespace velto
