#ifndef VELTO_SEM_MODELS_MULTI_STRUCT_BLOCK_HPP
#define VELTO_SEM_MODELS_MULTI_STRUCT_BLOCK_HPP

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "sem/framework/tune.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/models/block/multi_block.hpp"
#include "sem/models/block/multi_element_step.hpp"

namespace velto {
namespace sem {

/// The residual block with some residual correlations fixed: sigma is drawn
/// element by element by random-walk Metropolis under a flat prior on its
/// free elements over the positive-definite matrices. Each free variance (on
/// the log scale, with its Jacobian) and each free covariance in row order
/// takes one step whose normal proposal is redrawn until the matrix stays
/// positive definite, with the correction for that truncation; the covariances of a fixed correlation move with the
/// variances as rho sqrt(s_ii s_jj). Weighted or not by the weight view.
///
/// Pair index: (0, 1) is 0, (0, 2) is 1, ..., (p - 2, p - 1) the last;
/// element order: (0, 0), (0, 1), ..., (0, p - 1), (1, 1), ..., (p - 1, p - 1),
/// one tuning record per element, fixed ones included.
class MultiStructBlock : public MultiBlock {
 public:
  estimator::index_column fixed_corr_positions;  ///< pair indices
  arma::Col<double> fixed_corr_values;
  std::vector<tune_obj> tuners;
  /// The members' outcome names, in member order, which name the records of
  /// `tuneResults`; set by whoever builds the block.
  std::vector<std::string> member_names;

  void draw(arma::Mat<double>& data) override;
  /// Adapts every record by the rule of `sem::tune_obj`.
  void tune() override;
  /// Copies of the records in element order, with an empty label; each is
  /// named "Var(a)" or "Cov(a,b)" when `member_names` has every member.
  tune_results tuneResults() const override;
  /// The free covariances: p(p - 1)/2 less the distinct fixed pairs.
  unsigned n_estimated() const override;

  /// The fixed correlation of members i and j (the first listed value of
  /// their pair); NaN for a free pair or on the diagonal.
  double fixed_correlation(arma::uword i, arma::uword j) const { return fixed_rho_(i, j); }

  /// Forms the scatter E' diag(w) E of the block's rows of `data` and the
  /// total weight W (w = 1 unweighted), once per sweep.
  void form_scatter(const arma::Mat<double>& data);
  /// sum_r w_r log N(e_r; 0, S) = -(W/2)(p log 2 pi + log|S|) - tr(S^-1 S_w)/2
  /// from the last scatter; -inf when S is not positive definite.
  double scatter_log_likelihood(const arma::Mat<double>& S);

 protected:
  /// The arguments of the block classes. Each proposal starts at the scale
  /// of its element's posterior, so that the burn-in's tuning only refines
  /// it: a log variance moves by its multiplier (sqrt(2 / n) at the start, n
  /// the level's units), a covariance by its multiplier (1 / sqrt(n) at the
  /// start) times sqrt(s_ii s_jj). `error_debug` when the pair lists
  /// differ in length or name a pair outside the block, `error` when the
  /// level has fewer than three units or the fixed correlations leave the
  /// starting matrix (the members' variances, free covariances 0) not
  /// positive definite.
  MultiStructBlock(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                   const unsigned& level, const estimator::cluster& cluster, const int* prior,
                   const estimator::index_column& fixed_var_positions,
                   const arma::Col<double>& fixed_var_values,
                   const estimator::index_column& fixed_corr_positions,
                   const arma::Col<double>& fixed_corr_values, const estimator::weight& weight,
                   std::string name, std::string link_refusal);

 private:
  /// Sets each fixed covariance from the current variances.
  void apply_fixed_correlations();
  /// `candidate_` = sigma with variance i at x and its fixed covariances
  /// moved with it.
  void variance_candidate(arma::uword i, double x);
  /// The covariance of a fixed correlation rho from the variances of its
  /// pair, the lower member's first (one formula, so a refresh of an
  /// accepted state changes nothing).
  static double fixed_covariance(double rho, double first_variance, double second_variance);

  arma::Mat<double> fixed_rho_;  ///< per pair: its fixed correlation, else NaN
  std::vector<bool> fixed_variance_;
  unsigned n_fixed_pairs_ = 0;
  element_geometry geometry_;
  arma::Mat<double> scatter_, candidate_, factor_;
  double total_weight_ = 0.0;
};

}  // namespace sem
}  // namespace velto

#endif
