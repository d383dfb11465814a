#ifndef VELTO_MANIFEST_INTERCEPT_THRESHOLD_MOVE_HPP
#define VELTO_MANIFEST_INTERCEPT_THRESHOLD_MOVE_HPP

#include <armadillo>

#include "core/random.hpp"

namespace velto {
namespace manifest {

/// The joint Metropolis move of an ordinal sampler's intercept b0 and its
/// thresholds 0 = t_0 < t_1 < ... < t_{T-1} (T >= 2), the latent values
/// integrated out: row i lies in category c_i with probability
/// Phi(t_c - eta_i - d x_i) - Phi(t_{c-1} - eta_i - d x_i), eta the current
/// latent means, x the intercept's column and d the intercept's step. With
/// t_0 fixed at 0 the thresholds carry the intercept along, so a move of the
/// thresholds alone can only follow the intercept as fast as the latent
/// values let it move; together they step along that ridge.
///
/// The walk is on theta = (b0, log(t_1 - t_0), ..., log(t_{T-1} - t_{T-2})),
/// which keeps the order without truncation. Its covariance starts from the
/// category shares and changes only in `fit`, which the caller invokes at its
/// burn-in tuning points, so the kernel is fixed afterwards. The covariance is
/// that of the move's own target, the conditional of theta given the rest:
/// the chain's draws of b0 would not give it, since b0 also trades places
/// with the other coefficients (an uncentred predictor) and wanders far more
/// than the move can step. Buffers are sized in `start`; proposing and
/// judging allocate nothing.
class InterceptThresholdWalk {
 public:
  /// Code of a row whose current value is no category: it adds nothing.
  static constexpr arma::uword none = static_cast<arma::uword>(-1);

  /// Sizes the walk for `thresholds` (two or more) and sets its covariance
  /// to the large-sample one of the category cut points on the latent scale
  /// from the shares of `codes` (0 ... T, `none` skipped), carried to theta.
  void start(const arma::Col<double>& thresholds, const arma::Col<arma::uword>& codes);
  /// Whether `start` sized the walk for T thresholds.
  bool started(const arma::uword& T) const { return T >= 2 && dim_ == T; }

  /// Draws theta' = theta + c L e (L L' the covariance, e standard normal,
  /// c = `scale` * 2.38 / sqrt(T)): the intercept's step into `shift`, the
  /// thresholds into `proposal` (sized as `thresholds`; t'_0 = t_0). Returns
  /// the log Jacobian sum z'_k - sum z_k, which the walk's symmetry leaves as
  /// the whole proposal correction under flat priors on b0 and the thresholds.
  double propose(Random& rng, const arma::Col<double>& thresholds, const double& scale,
                 arma::Col<double>& proposal, double& shift);
  /// Takes the inverse of `information` (T x T) as the covariance when it
  /// is finite and positive definite; returns whether it did.
  bool fit(const arma::Mat<double>& information);

  /// The covariance in use (before the scale), of (b0, log increments).
  const arma::Mat<double>& covariance() const { return covariance_; }

 private:
  arma::uword dim_ = 0;  ///< T: b0 and T - 1 log increments
  arma::Mat<double> covariance_;
  arma::Mat<double> factor_;  ///< lower Cholesky factor of `covariance_`
  arma::Col<double> noise_;   ///< scratch
};

/// Sum over rows of log P(c_i | thresholds `t`, mean eta_i + `shift` x_i,
/// SD 1), `x` the intercept's column (one value per row), codes as in
/// `InterceptThresholdWalk::start`. Each mass is taken in logs, so a row far
/// from its interval adds a finite term.
double ordinalLogLikelihood(const arma::Col<double>& t, const double& shift,
                            const arma::Col<arma::uword>& codes, const arma::Col<double>& eta,
                            const double* x);

/// The move's target at theta, the intercept's step 0 and the thresholds `t`:
/// minus the Hessian of ordinalLogLikelihood + sum_k z_k in theta, by central
/// differences. For the tuning points only: it allocates.
arma::Mat<double> moveInformation(const arma::Col<double>& t, const arma::Col<arma::uword>& codes,
                                  const arma::Col<double>& eta, const double* x);

}  // namespace manifest
}  // namespace velto

#endif
