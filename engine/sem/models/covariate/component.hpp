#ifndef VELTO_SEM_MODELS_COMPONENT_HPP
#define VELTO_SEM_MODELS_COMPONENT_HPP

#include <armadillo>

#include <memory>

#include "core/random.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {
namespace sem {

/// One level of a covariate model: the unit scores of that level regressed on
/// the level's design, with a residual variance. It is the part of every
/// level of a continuous covariate and the root of the categorical ones, whose
/// members that do not apply here refuse with `error_debug`.
class Component {
 public:
  /// Shared with the owning covariate model.
  std::shared_ptr<Random> random;
  /// p x k, zero at construction.
  arma::Mat<double> coefficients;
  double residual_variance;
  /// One row per unit of the level, k columns.
  arma::Mat<double> scores;
  /// Inverse-gamma prior of `residual_variance` (degrees of freedom added to
  /// n, sum of squares added to the residuals'), chosen by the prior code.
  double prior_df;
  double prior_scale;

  /// `residual_variance` starts at the sample variance of the first column.
  Component(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
            const int& prior_code);
  /// `residual_variance` starts at `start` times the chain's start-value scale.
  Component(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
            const int& prior_code, const double& start);

  virtual void setScore(const arma::Mat<double>& values);
  virtual void setScore(const arma::Mat<double>& values, const arma::Col<arma::uword>& rows);
  virtual arma::Mat<double> SigmaE() const;
  /// Draws the coefficients given the previous residual variance, then the
  /// residual variance given the new coefficients (flat coefficient prior).
  /// `offset` (the shape of the scores) is what the levels above explain.
  virtual void draw(const arma::Mat<double>& X, const arma::Mat<double>& offset);
  virtual arma::Mat<double> data() const;
  /// Nothing to draw: the scores of a continuous level are not latent.
  virtual void drawLatent(const arma::Mat<double>& means);
  virtual arma::Mat<double> categorize(const arma::Mat<double>& latent) const;
  virtual arma::Mat<double> thresholds() const;
  virtual tune_results tuneResults() const;
  virtual void tune();
  virtual double pnorm(const double& mean, const double& variance) const;
  virtual arma::Col<double> pnorm(arma::Col<double> means, const double& variance) const;
  virtual ~Component();
  virtual unsigned n_estimated() const;
  /// A callable that hands its matrix to this component's `setScore`.
  virtual estimator::score_function setScoreFunction();

  arma::Mat<double> gamma() const { return coefficients; }
  double sigma2() const { return residual_variance; }
  arma::Mat<double> score() const { return scores; }
  arma::Mat<double> score(const arma::Col<arma::uword>& rows) const { return scores.rows(rows); }

 protected:
  /// Checks the shapes of a draw's arguments and forms D = scores - offset,
  /// V0 = (X'X + ridge I)^-1 and M = V0 X'D in `work`; V0 and M stay unset
  /// without design columns.
  void regression_moments(const arma::Mat<double>& X, const arma::Mat<double>& offset,
                          const double& ridge = 0.0);
  /// The single coefficient column from N(M, residual_variance V0), after
  /// `regression_moments`; nothing without design columns.
  void normal_coefficients();
  /// work.E = D - X coefficients.
  void residuals(const arma::Mat<double>& X);

  /// Scratch of the draws, kept so that a draw allocates nothing once the
  /// sizes are known.
  struct draw_work {
    arma::Mat<double> D;    ///< scores - offset, n x k
    arma::Mat<double> XtX;  ///< p x p
    arma::Mat<double> V0;   ///< (X'X)^-1
    arma::Mat<double> XtD;  ///< p x k
    arma::Mat<double> M;    ///< conditional mean of the coefficients, p x k
    arma::Mat<double> E;    ///< residuals, n x k
    arma::Mat<double> R;    ///< upper Cholesky factor of the coefficients' covariance
    arma::Col<double> z;    ///< standard normal draws, p
  } work;
};

}  // namespace sem
}  // namespace velto

#endif
