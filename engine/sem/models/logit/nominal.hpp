#ifndef VELTO_SEM_MODELS_NOMINAL_HPP
#define VELTO_SEM_MODELS_NOMINAL_HPP

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "evaluate/pair.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/transform.hpp"
#include "sem/framework/tune.hpp"
#include "sem/models/logit/logistic.hpp"

namespace velto {
namespace sem {

/// The outcome model of a nominal variable under the logit link: K + 1
/// categories, the first (the reference) with linear predictor 0 and
/// category k with its own eta_k. The data carry the outcome as K dummy
/// columns; one binary `Logistic` sub-model per dummy. Given the others,
/// category k's coefficients follow a binary logistic model whose linear
/// predictor is eta_k - log(1 + sum_{j != k} e^eta_j), so each sub-model is
/// drawn in turn with that offset. Missing categories are imputed here,
/// never by the sub-models: from the model's probabilities, or, when other
/// models use the outcome, by an independence Metropolis step whose proposal
/// is the observed category proportions.
class Nominal : public virtual estimator::Outcome {
 public:
  estimator::cluster clusters;                 ///< levels seen from the model's level
  arma::Col<unsigned long long> missing_rows;  ///< units whose category is missing
  /// The category values, the reference first, then one per dummy column.
  arma::Col<double> category_values;
  /// The data column of the category codes themselves.
  estimator::index_column nominal_cols;
  /// Sub-model k models dummy column `outcome_columns`[k].
  std::vector<std::unique_ptr<Logistic>> sub_models;
  /// Proportion of every category, the reference first.
  arma::Row<double> category_props;
  /// The Metropolis imputation's counts; never tuned.
  tune_obj impute_tune;
  estimator::likelihood* data_likelihood = nullptr;  ///< owned; models that use the outcome
  /// Stored and handed to the sub-models; never applied to the dummies.
  estimator::transform outcome_transform;

  /// `category_values` reference first; `dummy_columns` one per non-reference
  /// category in that order; the `Logistic` arguments from the predictor
  /// columns on (`draw_resid` accepted, not used); `category_props` reference
  /// first.
  Nominal(const Estimator* owner, const arma::Col<unsigned long long>& missing_units,
          const estimator::index_column& nominal_columns,
          const arma::Col<double>& category_values,
          const estimator::index_column& dummy_columns,
          const estimator::index_column& predictor_columns,
          const std::vector<estimator::compute>& predictor_computes,
          const std::vector<estimator::index_column>& level_columns,
          const std::vector<std::vector<estimator::compute>>& level_computes,
          const std::vector<estimator::index_column>& phantom_columns,
          const unsigned& n_levels, const unsigned& own_level,
          const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
          const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
          const arma::Row<double>& category_props);
  Nominal(const Nominal&) = delete;
  Nominal& operator=(const Nominal&) = delete;
  ~Nominal() override;

  /// The refusal a user can reach: `velto::error` with the experimental-model
  /// prefix before `message`.
  [[noreturn]] static void error(const std::string& message);

  /// Every sub-model drawn with its offset, then the missing categories.
  void draw(arma::Mat<double>& data) override;
  /// The category code of every row of `in`'s dummies into `out`'s category
  /// column; `error_debug` for a row that is neither all 0 nor one 1.
  void categorize(arma::Mat<double>& out, const arma::Mat<double>& in) const;

  void tune() override;
  /// `impute_tune`, then every sub-model's records in category order.
  tune_results tuneResults() const override;
  /// The sub-models' values stacked in category order.
  arma::Col<double> params() const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  void addTransform(const evaluate::pair& transform) override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  unsigned n_estimated() const override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;

  /// The multinomial log-probability of every unit's category, or its sum
  /// per cluster of a higher `level`.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// As `logLiklihood` (data, level) on rows that already are the units.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& rows, const int& level) const;

  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  /// Type 1 refused; any other type kept as `data_likelihood`.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  void addStarts(const arma::Col<double>& starts) override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  void setCentering(estimator::covariate_link* link) override;
  void addMulti(std::shared_ptr<Multi> block) override;

  /// The sub-models' values side by side, K columns.
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  /// P(category k) for k = 1 .. K at every data row; the reference's is the
  /// rest.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;

  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;

 private:
  /// Owns the trees that `outcome_transform` points to.
  evaluate::pair transform_trees_;
  // Sweep state, sized once: the units' rows (above level 0), one linear
  // predictor column per sub-model, the offset, the missing units' dummies.
  arma::Mat<double> unit_rows_;
  arma::Mat<double> eta_;
  arma::Col<double> offset_;
  arma::Col<arma::uword> current_;   ///< the missing units' categories
  arma::Col<arma::uword> proposed_;
  arma::Row<double> probs_;
  arma::Mat<double> proposal_data_;
  /// Per unit, its position in `missing_rows`, or -1.
  std::vector<long long> missing_position_;

  /// `data` at level 0, else its unit rows copied into `unit_rows_`.
  const arma::Mat<double>& units_of(const arma::Mat<double>& data);
  /// Column k of `eta_` from sub-model k.
  void refresh_eta(const arma::Mat<double>& rows, const std::size_t& k);
  void impute_from_model();
  void impute_independence(arma::Mat<double>& data, const arma::Mat<double>& rows);
  /// The category of unit u: 0 the reference, k for dummy k.
  std::size_t category_of(const arma::Mat<double>& rows, const arma::uword& u) const;
  /// The missing units' categories as dummy codes into `data`, at every
  /// row of each unit.
  void write_missing(arma::Mat<double>& data, const arma::Col<arma::uword>& categories) const;
};

/// log(1 + sum_k e^eta_k) over the entries of `eta` other than `skip`
/// (none when `skip` is past the end), with the largest of 0 and the eta's
/// factored out: finite for every finite eta.
double log_one_plus_sum_exp(const double* eta, const arma::uword& stride, const arma::uword& k,
                            const arma::uword& skip);

/// to[u] = -log(1 + e^from[u]) for u < n, the larger of 0 and from[u]
/// factored out (the offsets of three categories). With glibc's vector math
/// library four units at a time (AVX2) or two (SSE2) through its exponential
/// and logarithm, a fraction of the cost of the scalar calls, within a few
/// units in the last place of them: an absolute error at rounding, all an
/// offset needs.
void minus_log_one_plus_exp(const double* from, double* to, const arma::uword& n);

}  // namespace sem
}  // namespace velto

#endif
