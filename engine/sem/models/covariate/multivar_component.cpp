/*
 * Gibbs updates for a level whose units each carry k correlated values. Each draw reads the
 * covariance left by the one before and then replaces it, so the constructor must supply a first
 * matrix that can be factorised.
 */
#include "sem/models/covariate/multivar_component.hpp"

#include <stdexcept>
#include <utility>

namespace velto {
namespace sem {

MultivarComponent::MultivarComponent(const arma::Mat<double>& data, std::shared_ptr<Random> random,
                                     const int& p, const int& prior_code, const double& start)
    : Component(data, std::move(random), p, prior_code, start),
      covariance_prior_scale(data.n_cols, data.n_cols, arma::fill::zeros),
      covariance_prior_df(0.0),
      covariance(data.n_cols, data.n_cols) {
  const double k = static_cast<double>(data.n_cols);
  // With k = 3 and 50 units, draw uses 54 degrees of freedom under code 1, 46 under code 2 and 50
  // otherwise.
  if (prior_code == 1) {
    covariance_prior_scale.eye();
    covariance_prior_df = k + 1.0;
  } else if (prior_code == 2) {
    covariance_prior_df = -(k + 1.0);
  }
  residual_variance = 1.0;
  // Off-diagonals at half the diagonal are positive definite for any k.
  covariance.fill(0.5);
  covariance.diag().ones();
  covariance *= this->random->start_scale();
}

MultivarComponent::~MultivarComponent() = default;

arma::Mat<double> MultivarComponent::SigmaE() const { return covariance; }

unsigned MultivarComponent::n_estimated() const {
  const arma::uword k = covariance.n_rows;
  // A symmetric 3 x 3 covariance counts 6 distinct entries.
  return k * (k + 1) / 2 + coefficients.n_elem;
}

void MultivarComponent::draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) {
  regression_moments(X, offset);
  const arma::uword p = X.n_cols;
  const arma::uword k = scores.n_cols;
  if (p > 0) {
    // Row covariance V0, column covariance the previous iteration's.
    if (!arma::chol(mwork.L, work.V0, "lower") || !arma::chol(mwork.U, covariance))
      throw std::runtime_error("chol(): decomposition failed");
    mwork.Z.set_size(p, k);
    for (double& z : mwork.Z) z = random->rnorm();
    mwork.LZ = mwork.L * mwork.Z;
    // As covariance = U'U, U correlates the columns while L gives the rows covariance V0.
    coefficients = mwork.LZ * mwork.U;
    coefficients += work.M;
  }
  // Follows the coefficient update because the covariance is conditional on the new values.
  residuals(X);
  mwork.S = work.E.t() * work.E;
  mwork.S += covariance_prior_scale;
  const int df = static_cast<int>(static_cast<double>(work.E.n_rows) + covariance_prior_df);
  covariance = random->riwish_bartlett(df, mwork.S);
}

}  // namespace sem
}  // namespace velto
