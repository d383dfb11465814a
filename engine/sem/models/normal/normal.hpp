#ifndef VELTO_SEM_MODELS_NORMAL_HPP
#define VELTO_SEM_MODELS_NORMAL_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

/// The outcome model of one observed continuous variable:
/// y = X beta + sum_l Z_l u_l + e, e ~ N(0, sigma^2), u_lj ~ N(0, Sigma_l).
class Normal : public RegressionCore {
 public:
  /// The arguments of every normal model. The variants repeat the list and
  /// the outcome interface below: each is the most-derived class that builds
  /// the virtual `Outcome` base, and each defines the likelihoods and
  /// factors with its own residual variances.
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

  void draw(arma::Mat<double>& data) override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  bool plain_normal() const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
};

}  // namespace sem
}  // namespace velto

#endif
