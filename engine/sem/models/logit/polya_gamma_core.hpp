#ifndef VELTO_SEM_MODELS_POLYA_GAMMA_CORE_HPP
#define VELTO_SEM_MODELS_POLYA_GAMMA_CORE_HPP

#include <armadillo>

#include <cstddef>
#include <memory>
#include <vector>

#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

/// What the outcome models augmented by Polya-Gamma weights share: given one
/// weight omega_i per unit, the working response kappa_i / omega_i is normal
/// around the linear predictor eta_i with variance 1 / omega_i, so the
/// coefficients and random effects are the weighted core's steps with
/// weights omega and working residual variance 1 (`resid_var`, never drawn).
/// The models differ in kappa and the weights' shapes: the logistic model
/// (kappa = y - 1/2, PG(1, eta)) and the count model (kappa = (y - r) / 2,
/// PG(y + r, eta)).
class PolyaGammaCore : public WeightedCore {
 public:
  /// The last Polya-Gamma draw of every unit; before the first sweep, what
  /// the model's constructor puts there.
  arma::Col<double> pg_omega;

  /// The model's log-likelihood of rows that already are its units, summed
  /// per cluster of the absolute `level` when it lies above the model's own.
  virtual arma::Col<double> compute_logLiklihood(const arma::Mat<double>& data,
                                                 const int& level) const = 0;
  /// Per unit, or per cluster of a higher `level`, from the model's units.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// NaN for every cluster of the highest level when the model sees levels
  /// above its own (no marginal form); otherwise the per-unit likelihood.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;

  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// Always `error_debug`: the model has no residual variance to draw.
  double residVarAR(const double& value, const arma::Mat<double>& data) const override;

  // Operations that do not apply to these models: `error_debug`.
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  void addMulti(std::shared_ptr<Multi> block) override;

 protected:
  /// The weighted core with the residual variance held at 1; `name` is the
  /// model's in its refusals ("Logistic", "NBinomial").
  PolyaGammaCore(const arma::Col<unsigned long long>& missing_rows,
                 const estimator::cluster& clusters, const int* priors, const bool& has_intercept,
                 const std::vector<unsigned>& random_intercepts, const char* name);

  /// How the Metropolis step of a level that other models read scales its
  /// proposals.
  enum class named_proposals {
    /// By Z_j'Z_j / 4: the weights were drawn given the current effects, so
    /// proposals scaled by them would not be symmetric; the Bernoulli
    /// information p(1 - p) is at most 1/4 per row.
    bernoulli_bound,
    /// By the unweighted cross-products Z_j'Z_j.
    unweighted
  };

  /// The number of entries of the level covariances' lower triangles.
  std::size_t n_covariance_entries() const;
  /// Per level the lower triangle of Sigma_l row by row, from out[k] on; k
  /// moves past them.
  void write_covariances(arma::Col<double>& out, arma::uword& k) const;

  /// eta = y - r (+ `offset`) + X beta of every unit, in place of the
  /// weights, `pg_omega` sized first: the argument of their draw. `offset`
  /// holds one value per unit, or is null. After `start_residual`.
  void predictor_into_weights(const double* offset);
  /// Coefficients (prior precision `prior_precision` on each), then every
  /// level's random effects: directly from their weighted conditional, or
  /// by Metropolis against the likelihood of the models that read them.
  /// Given the weights in `pg_omega` and the working response in `work.r`.
  void draw_locations(arma::Mat<double>& data, const double& prior_precision,
                      const named_proposals& proposals);

 private:
  /// The model's name in its refusals.
  const char* name_;
  /// Per cluster of level l, Z_j'Z_j / 4 into `random_step.ZtZ[l]`.
  void bernoulli_cross_products(const std::size_t& l);
};

}  // namespace sem
}  // namespace velto

#endif
