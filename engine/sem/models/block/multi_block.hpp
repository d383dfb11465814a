#ifndef VELTO_SEM_MODELS_MULTI_BLOCK_HPP
#define VELTO_SEM_MODELS_MULTI_BLOCK_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sem/framework/cluster.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/weights.hpp"
#include "sem/models/core/multi.hpp"

namespace velto {
namespace sem {

/// The data and the operations that every residual block with one covariance
/// matrix for all its rows shares: p members of one level whose residuals are
/// jointly N(0, sigma). Member i is row and column i of every matrix; pairs
/// (i, j), i < j, are numbered in row order. The classes differ in how they
/// draw `sigma`, in the class name their messages give and in whether sums
/// over rows carry the sampling weights.
///
/// Notation: D = the block's rows of a data matrix (all rows at the
/// observation level, else one row per unit of the level); E = the members'
/// residuals of D, one column per member.
class MultiBlock : public virtual Multi {
 public:
  std::vector<std::shared_ptr<estimator::Outcome>> members;
  arma::Mat<double> sigma;        ///< the residual covariance matrix
  arma::Mat<double> correlation;  ///< `cov2cor` of sigma
  arma::Mat<double> prior_scale;  ///< identity under prior code 1, else zeros
  std::int32_t prior_code = 0;
  estimator::index_column fixed_var_positions;
  arma::Col<double> fixed_var_values;
  /// The weight view of the block's level; null columns in the unweighted
  /// classes.
  estimator::weight weight;
  /// Member i's residual-variance record: value and the member's slots.
  std::vector<estimator::parameterT<double>> variance_params;
  /// Member i's residual variance given the other members' residuals.
  std::vector<double> cond_variances;
  std::vector<double*> total_var_slots;
  std::vector<const double*> coef_var_slots;
  std::vector<const double*> slope_var_slots;
  std::vector<const double*> icept_var_slots;
  estimator::cluster cluster;
  /// For member i the positions of all other members, ascending.
  std::vector<estimator::index_column> others;
  std::uint32_t n_members = 0;

  /// The members' outcome columns joined in member order: the block's own.
  static estimator::index_column joined_outcomes(
      const std::vector<std::shared_ptr<estimator::Outcome>>& members);

  // ---- services to the members --------------------------------------------
  double residVar(const unsigned& column) const override;
  /// Per row of D, E_o (S_oo^-1 s_ok): the shift of member k's conditional
  /// mean given the other members' residuals.
  arma::Col<double> A_vec(const arma::Mat<double>& data, const unsigned& column) const override;
  /// The same into `out`: no allocation once the buffers have their sizes.
  void A_vec(const arma::Mat<double>& data, const unsigned& column,
             arma::Col<double>& out) const override;
  arma::Col<double> variances(const arma::Mat<double>& data, const unsigned& column) override;
  double average_variance(const arma::Mat<double>& data, const unsigned& column) override;
  arma::Col<double> quantile_variance(const arma::Mat<double>& data,
                                      const unsigned& column) override;
  void addLogScale(LogScale* scale, const unsigned& column) override;

  // ---- outcome operations -----------------------------------------------------
  // The outcome interface of every residual block; `MultiScale` declares the
  // same, and defines the likelihoods, factors and reported values with each
  // row's variances where these take the one sigma. What both do with the
  // members alike is in multi_members.hpp.
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  /// Member i's `compute_residual` of the rows as column i; rows used as given.
  arma::Mat<double> compute_residual(const arma::Mat<double>& rows) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& rows) const override;
  /// The covariances sigma(i, j), i < j, in pair order.
  arma::Col<double> params() const override;
  /// The correlations in pair order; `data` is not read.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  void addTransform(const evaluate::pair& transform) override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& first,
                                   const unsigned& second) override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  /// Per row of D, or per cluster of a level above the block's.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  /// NaN per top-level cluster when the view has higher levels.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// The (weighted) sum of the per-row log-likelihoods.
  double logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  void addStarts(const arma::Col<double>& starts) override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  void setCentering(estimator::covariate_link* link) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  void addMulti(std::shared_ptr<Multi> block) override;

  // ---- likelihood and conditional factors on the block's rows ----------------
  /// The same number as `logLiklihood`(data); `value` is not read.
  double compute_LL_node(const double& value, const arma::Mat<double>& data) const;
  /// Per-row log densities of the residuals of `rows` under N(0, sigma), or
  /// their (weighted) sums per cluster of a level above the block's.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& rows, const int& level) const;
  /// Member k's outcome given the other members' residuals; starts a fold.
  autosolver::normal _dist_self(const arma::Mat<double>& rows, const autosolver::normal& in,
                                const arma::uword& k) const;
  /// A scalar parameter entering the members at `positions`.
  autosolver::normal_1D _dist_param(const arma::Mat<double>& rows,
                                    const autosolver::normal_1D& prior,
                                    const autosolver::solution& solution,
                                    const estimator::index_column& positions) const;
  /// A variable entering the members at `positions`, per row or per cluster
  /// of its level.
  autosolver::normal _dist_compute(const arma::Mat<double>& rows, const autosolver::normal& in,
                                   const autosolver::solution& solution,
                                   const estimator::index_column& positions,
                                   const int& level) const;

  /// The rows of `data` the block works on: `data` itself at the observation
  /// level, else a copy of each unit's row in `buffer`.
  const arma::Mat<double>& block_rows(const arma::Mat<double>& data,
                                      arma::Mat<double>& buffer) const;
  /// `compute_residual` of the rows into `E`, resized only when its size
  /// differs: each member writes its own column in place.
  void fill_residuals(const arma::Mat<double>& rows, arma::Mat<double>& E) const;
  /// The member position of a data column; `error_debug` unless exactly one
  /// member has it.
  arma::uword position_of(const unsigned& column) const;
  /// Writes sigma into the members (residual and total variances) and
  /// recomputes the conditional variances.
  void refresh();
  /// The conditional variances of sigma alone.
  void refresh_conditional_variances();

 protected:
  /// Takes everything but the `sem::estimator::Outcome` base, which the
  /// concrete class builds: the class name for the messages, the text that
  /// refuses `addMulti`, and a weight view (null columns: unweighted).
  /// `wishart_draw`: the class draws sigma from its inverse-Wishart
  /// conditional, whose degrees of freedom are checked against the units.
  MultiBlock(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
             const estimator::cluster& cluster, const int* prior,
             const estimator::index_column& fixed_var_positions,
             const arma::Col<double>& fixed_var_values, const estimator::weight& weight,
             std::string name, std::string link_refusal, bool wishart_draw = true);

  /// The weight view of a weighted class, refused (`error_debug`) without
  /// its per-row column: the weighted sums need it.
  static const estimator::weight& required_weights(const estimator::weight& weight,
                                                   const std::string& name);
  /// Hands `self` to every member's `addMulti`.
  void attach(const std::shared_ptr<Multi>& self) const;
  /// One draw of sigma from its inverse-Wishart full conditional given the
  /// members' residuals, the fixed variances imposed by rescaling, and the
  /// refresh of everything derived from it.
  void draw_unstructured(const arma::Mat<double>& data);
  /// `correlation` = `cov2cor`(sigma), written into its own memory.
  void update_correlation();
  const std::string name;
  const std::string link_refusal;

  // Buffers of the draw and of `A_vec`, sized at their first use; the block
  // belongs to one chain's thread.
  mutable arma::Mat<double> rows_buffer;     ///< the unit rows above level 0
  mutable arma::Mat<double> residuals;       ///< E
  mutable arma::Mat<double> weighted_residuals;  ///< the rows of E times their weights
  mutable arma::Col<double> member_residual; ///< one other member's residuals

 private:
  bool weighted() const { return weight.combined != nullptr; }
  /// The per-row weight of the sums within clusters; null unweighted.
  const arma::Col<double>* cluster_row_weights() const;
  /// E, X and inv(sigma) of the parameter and variable factors.
  void factor_parts(const arma::Mat<double>& rows, const autosolver::solution& solution,
                    const estimator::index_column& positions, arma::Mat<double>& E,
                    arma::Mat<double>& X, arma::Mat<double>& Q) const;
  /// Refuses too few units for a draw of full rank under the prior.
  void check_degrees_of_freedom() const;
};

}  // namespace sem
}  // namespace velto

#endif
