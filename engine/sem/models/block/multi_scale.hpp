#ifndef VELTO_SEM_MODELS_MULTI_SCALE_HPP
#define VELTO_SEM_MODELS_MULTI_SCALE_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <vector>

#include "sem/framework/cluster.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/tune.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/block/multi_element_step.hpp"

namespace velto {
namespace sem {

/// The residual block whose members' variances differ from row to row: some
/// members carry a log-linear variance model. Row r's residual covariance is
/// Sigma_r = D_r R D_r with D_r = diag(sqrt(S_r)), R the block's correlation
/// matrix and S the rows x members matrix of variances (a member without a
/// variance model has the same variance in every row).
///
/// Each draw updates, by Metropolis steps over the block's joint likelihood,
/// every member's variance part (a random walk on a common variance, or the
/// variance model's own coefficient steps) and then every correlation. The
/// likelihood is kept in the scaled residuals Z = E / sqrt(S): with ZtZ and
/// the sums of log S current, a correlation candidate costs one p x p
/// factorisation, a common-variance candidate O(p^2) and a variance-model
/// candidate one pass over its member's column.
class MultiScale : public virtual Multi, public std::enable_shared_from_this<MultiScale> {
 public:
  std::vector<std::shared_ptr<estimator::Outcome>> members;
  arma::Mat<double> correlation;  ///< R; shared records hold addresses into it
  /// Member i's residual-variance record: a common variance, or the mean of
  /// the variance model's row variances after the last draw.
  std::vector<estimator::parameterT<double>> variance_params;
  std::vector<double*> total_var_slots;
  std::vector<const double*> coef_var_slots;
  std::vector<const double*> slope_var_slots;
  std::vector<const double*> icept_var_slots;
  std::vector<LogScale*> log_scales;  ///< per member, or null; not owned
  estimator::index_column fixed_var_positions;
  estimator::cluster cluster;
  std::vector<estimator::index_column> others;
  std::uint32_t n_members = 0;
  /// One per member's variance step, then one per pair in row order.
  std::vector<tune_obj> tuners;

  /// `error_debug` for a member with several outcome columns or of another
  /// level and for fixed-variance lists of unequal length; `error` when the
  /// level has too few units for the proposals' starting scale.
  MultiScale(const Estimator* estimator,
             const std::vector<std::shared_ptr<estimator::Outcome>>& members,
             const unsigned& level, const estimator::cluster& cluster,
             const estimator::index_column& fixed_var_positions,
             const arma::Col<double>& fixed_var_values);

  void register_ptrs() override;
  /// Takes over the variance model of the member with this outcome column:
  /// the model's likelihoods become the block's.
  void addLogScale(LogScale* scale, const unsigned& column) override;

  // ---- services to the members (Sigma_r conditional on the other members) ----
  /// Member k's common variance given the others, v_k c_k with
  /// c_k = 1 / (R^-1)_kk; `error_debug` for a member with a variance model.
  double residVar(const unsigned& column) const override;
  /// Member k's row variances given the others, S_rk c_k, one per row of
  /// `data` (a variance model) or per unit of the block's level.
  arma::Col<double> variances(const arma::Mat<double>& data, const unsigned& column) override;
  /// Mean of the marginal row variances; NaN without rows.
  double average_variance(const arma::Mat<double>& data, const unsigned& column) override;
  /// Quartiles of the marginal row variances.
  arma::Col<double> quantile_variance(const arma::Mat<double>& data,
                                      const unsigned& column) override;
  /// Per row of D, sqrt(S_rk) z_ro b_k with b_k = R_oo^-1 R_ok.
  arma::Col<double> A_vec(const arma::Mat<double>& data, const unsigned& column) const override;
  void A_vec(const arma::Mat<double>& data, const unsigned& column,
             arma::Col<double>& out) const override;

  // ---- the outcome interface ------------------------------------------------------
  // As `MultiBlock` declares it, defined here with each row's variances
  // Sigma_r where that block takes one sigma for all rows; what both do with
  // the members alike is in multi_members.hpp.
  void draw(arma::Mat<double>& data) override;
  void tune() override;
  tune_results tuneResults() const override;
  /// The p(p - 1)/2 correlations; the members count their variance parts.
  unsigned n_estimated() const override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;
  /// The correlations R(i, j), i < j, in pair order.
  arma::Col<double> params() const override;
  /// The average covariances R(i, j) sqrt(vbar_i vbar_j), vbar the column
  /// means of `sigma2` over the block's rows.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  void addTransform(const evaluate::pair& transform) override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& first,
                                   const unsigned& second) override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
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

  // ---- the block's likelihood ------------------------------------------------------
  /// The rows x members variances of the block's rows `rows`.
  arma::Mat<double> sigma2(const arma::Mat<double>& rows) const;
  /// Per row r, log N(e_r; 0, R % (s_r' s_r)), s_r = sqrt(S_r).
  static arma::Col<double> log_likelihood(const arma::Mat<double>& E, const arma::Mat<double>& S,
                                          const arma::Mat<double>& R);
  /// log N(x; 0, Sigma) through the Cholesky factor of Sigma.
  static double log_mvnorm(const arma::Row<double>& x, const arma::Mat<double>& Sigma);
  /// The summed log-likelihood with member k's variance column replaced by
  /// `v` (none when empty). On the draw's own E and S it updates the kept
  /// sums in one pass over column k.
  double sum_ll_scale(const arma::Mat<double>& E, const arma::Mat<double>& S,
                      const arma::Col<double>& v, const arma::uword& k) const;
  /// The summed log-likelihood of the block's rows of `data`; `value` is
  /// not read.
  double compute_LL_node(const double& value, const arma::Mat<double>& data) const;
  /// Per row of `rows`, or summed per cluster of a level above the block's.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& rows, const int& level) const;

  // ---- conditional factors on the block's rows ------------------------------------
  autosolver::normal _dist_self(const arma::Mat<double>& rows, const autosolver::normal& in,
                                const arma::uword& k) const;
  autosolver::normal_1D _dist_param(const arma::Mat<double>& rows,
                                    const autosolver::normal_1D& prior,
                                    const autosolver::solution& solution,
                                    const estimator::index_column& positions) const;
  autosolver::normal _dist_compute(const arma::Mat<double>& rows, const autosolver::normal& in,
                                   const autosolver::solution& solution,
                                   const estimator::index_column& positions,
                                   const int& level) const;

  /// The member position of a data column; `error_debug` unless exactly one.
  arma::uword position_of(const unsigned& column) const;
  /// The rows the block works on: `data` at level 0, else each unit's row
  /// copied into `buffer`.
  const arma::Mat<double>& block_rows(const arma::Mat<double>& data,
                                      arma::Mat<double>& buffer) const;
  /// c_k = 1 / (R^-1)_kk: member k's conditional share of its variance.
  double conditional_share(const arma::uword& k) const { return shares[k]; }
  /// Recomputes the members' conditional shares and regressions from R;
  /// every draw ends with it, and so must a change of R from outside.
  void refresh_conditionals();

 private:
  /// The same from R^-1.
  void refresh_conditionals(const arma::Mat<double>& Rinv);
  /// Per member, 1 / (R^-1)_kk and R_oo^-1 R_ok of the current R.
  std::vector<double> shares;
  std::vector<arma::Col<double>> regressions;
  /// Writes member i's variance record (value w) and total variance.
  void write_variance(const arma::uword& i, const double& w);
  /// E with the solution's parts taken out and X, the factors' inputs.
  void factor_parts(const arma::Mat<double>& rows, const autosolver::solution& solution,
                    const estimator::index_column& positions, arma::Mat<double>& E,
                    arma::Mat<double>& X) const;
  /// Per row, x_r P_r(q, q) x_r' and x_r P_r(q, .) e_r', P_r = Sigma_r^-1.
  void factor_sums(const arma::Mat<double>& rows, const autosolver::solution& solution,
                   const estimator::index_column& positions, arma::Col<double>& a,
                   arma::Col<double>& b) const;
  /// Member k's conditional mean shift over rows that are the block's.
  void shift_into(const arma::Mat<double>& rows, const arma::uword& k,
                  arma::Col<double>& out) const;
  /// Member i's variance-model row variances of `rows` into `out`.
  void scale_column(const arma::uword& i, const arma::Mat<double>& rows, double* out) const;

  // ---- the draw's kept state (one chain's thread) ------------------------------------
  /// Fills Z, ZtZ and the column sums of log S from E and S.
  void start_state() const;
  /// The summed log-likelihood from the kept sums under R^-1 and log|R|.
  double state_ll(const arma::Mat<double>& ZtZ, const double& sum_log_s,
                  const arma::Mat<double>& Rinv, const double& log_det_R) const;
  /// R^-1 and log|R| of a positive-definite correlation matrix.
  bool invert(const arma::Mat<double>& R, arma::Mat<double>& Rinv, double& log_det) const;
  /// Column k of Z, row and column k of ZtZ and its log-S sum from the
  /// variance column `v` (of length n).
  void column_sums(const arma::uword& k, const double* v, arma::Col<double>& z,
                   arma::Col<double>& g, double& log_s) const;
  void constant_step(const arma::uword& i);
  void scale_step(const arma::uword& i, const arma::Mat<double>& rows);
  void correlation_step(const arma::uword& i, const arma::uword& j, tune_obj& record);

  mutable arma::Mat<double> rows_buffer_;
  mutable arma::Mat<double> E_, S_, Z_, ZtZ_;
  mutable arma::Col<double> log_s_;   ///< per member, the sum of log S over the rows
  mutable arma::Mat<double> Rinv_, candidate_inv_, chol_, candidate_;
  mutable arma::Col<double> z_col_, g_col_;
  mutable arma::Col<double> other_residual_, other_variance_;  ///< of `shift_into`
  element_geometry geometry_;  ///< admissible intervals of the correlation steps
  mutable double log_det_R_ = 0.0;
  mutable bool state_ready_ = false;  ///< E_ and S_ are the current draw's
};

}  // namespace sem
}  // namespace velto

#endif
