#ifndef VELTO_SEM_MODELS_MULTIVAR_COMPONENT_HPP
#define VELTO_SEM_MODELS_MULTIVAR_COMPONENT_HPP

#include <armadillo>

#include <memory>

#include "core/random.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace sem {

/// A level above the lowest of a nominal covariate: k latent values per unit
/// with a full residual covariance. `residual_variance` is kept at 1 and not
/// used.
class MultivarComponent : public virtual Component {
 public:
  /// Inverse-Wishart prior of `covariance`: scale added to E'E and degrees of
  /// freedom added to n, chosen by the prior code.
  arma::Mat<double> covariance_prior_scale;
  double covariance_prior_df;
  /// k x k; starts at 1 on the diagonal and 0.5 elsewhere, times the chain's
  /// start-value scale.
  arma::Mat<double> covariance;

  MultivarComponent(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
                    const int& prior_code, const double& start);

  /// Matrix-normal coefficients given the previous covariance, then the
  /// covariance from its inverse-Wishart conditional given them.
  void draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) override;
  arma::Mat<double> SigmaE() const override;
  unsigned n_estimated() const override;
  ~MultivarComponent() override;

 private:
  /// Scratch of the draw besides the base's.
  struct multivar_work {
    arma::Mat<double> L;   ///< lower Cholesky factor of V0
    arma::Mat<double> U;   ///< upper Cholesky factor of `covariance`
    arma::Mat<double> Z;   ///< standard normal draws, p x k
    arma::Mat<double> LZ;  ///< L Z
    arma::Mat<double> S;   ///< E'E plus the prior scale
  } mwork;
};

}  // namespace sem
}  // namespace velto

#endif
