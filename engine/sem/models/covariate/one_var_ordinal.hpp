#ifndef VELTO_SEM_MODELS_ONE_VAR_ORDINAL_HPP
#define VELTO_SEM_MODELS_ONE_VAR_ORDINAL_HPP

#include <armadillo>

#include <memory>
#include <ostream>
#include <vector>

#include "core/centering.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/variable.hpp"
#include "sem/models/covariate/component.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/ord_component.hpp"

namespace velto {
namespace sem {

/// The covariate model of an ordinal predictor: the continuous model's
/// levels over a latent probit variable. Component 0 is an `OrdComponent`
/// holding the units' latent values (residual variance 1) and the thresholds;
/// every level above holds a `Component` of latent cluster values, with a
/// grand mean on top. The model draws on the latent scale, while everything
/// it hands to the outcome models is on the category scale: the variable as
/// category values, its cluster means as expected category values (L_k,
/// `latentMeanLink`).
///
/// Notation of `OneVar`, and g = `category_mean`, v_cat the units' category
/// values.
class OneVarOrdinal : public virtual Variable {
 public:
  /// Prior variance of the grand mean; run-wide, set with the other
  /// categorical priors.
  static double muPrior;

  std::shared_ptr<Random> rng;
  /// Mutable: the own level's threshold move shifts it with the thresholds.
  mutable double grand_mean;
  /// The variable's mean on the category scale, the constant of grand-mean
  /// centring: the observed mean at first, then the expected category value
  /// at every accepted grand mean of the step that weighs the outcome models.
  double category_mean;
  /// Per component: the total latent variance of its level.
  std::vector<double> level_variances;
  /// Index 0: the `OrdComponent` of the own level.
  std::vector<std::unique_ptr<Component>> components;
  arma::Col<arma::uword> missing_units;
  std::vector<arma::Col<arma::uword>*> parent_index;
  std::vector<unsigned*> cluster_counts;
  std::vector<estimator::cluster::selector*> selectors;
  std::vector<arma::Col<arma::uword>*> row_index;
  std::vector<arma::Col<double>> cluster_sizes;
  unsigned num_params;
  /// [0] imputation, [1 .. levels_above] level values, last the grand mean.
  std::vector<tune_obj> tune_records;
  unsigned mean_level;
  /// Set once an outcome model draws the latent values and hands them in.
  bool score_function_set = false;

  /// The arguments of `OneVar`, with `values` the category value of every
  /// unit of the own level and `kind` 1. `error_debug` "Only Ordinal
  /// variables supported!" for another kind.
  OneVarOrdinal(const arma::Mat<double>& values, const arma::Col<arma::uword>& missing,
                const arma::Col<arma::uword>& columns,
                const std::vector<arma::Col<arma::uword>>& predictors,
                std::shared_ptr<Random> rng, const std::vector<unsigned*>& cluster_counts,
                const std::vector<arma::Col<arma::uword>*>& parent_index,
                const std::vector<estimator::cluster::selector*>& selectors,
                const unsigned& levels, const int& kind,
                const arma::Col<arma::uword>& data_columns,
                const std::vector<arma::Col<arma::uword>*>& row_index,
                const std::vector<bool>& no_variance, const int& prior_code,
                const std::vector<double>& start_variances);

  // The `Variable` interface, as `OneVar` declares it: the bodies draw on the
  // latent scale and hand out category values, so they are this model's own.
  void drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                     const index_column& mean_columns, const unsigned& l,
                     const arma::Mat<double>& Y, const arma::Mat<double>& X) override;
  void drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                     const arma::Mat<double>& X) override;
  /// The latent values of the own level, after the threshold move unless
  /// the outcome models read values the move changes (then the level-1 step
  /// makes it); nothing once an outcome model draws them.
  void drawComponent(const arma::Mat<double>& X) const override;
  void drawParam(const unsigned& l, const arma::Mat<double>& X) const override;
  void drawImputation(const arma::Mat<double>& X) override;
  void drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                      const arma::Mat<double>& X) override;
  /// Gibbs draw under the prior N(0, muPrior).
  void drawGrandMean(const arma::Mat<double>& X) override;
  void drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                     const arma::Mat<double>& data, const index_column& mean_columns) override;
  ~OneVarOrdinal() override;

  unsigned grandMeanLevel() const override { return mean_level; }
  /// On the latent scale.
  arma::Mat<double> deviation(const unsigned& l) const override;
  bool isDeviation(const unsigned& l) const override { return l < components.size(); }
  arma::Mat<double> data() const override;
  arma::Mat<double> uncenteredData() const override;
  /// mu; per component its coefficients and variance; the thresholds.
  arma::Col<double> params() const override;
  unsigned numParams() const override { return num_params; }
  unsigned n_estimated() const override;
  unsigned numThresh() const override;
  void tune(const bool& with_outcomes) override;
  tune_results tuneResults() const override;
  arma::Mat<double> latentMeans() const override;
  arma::Mat<double> getLatent() const override;
  /// No standard deviations on the category scale: null entries.
  std::vector<const double*> sd() const override { return {nullptr}; }
  std::vector<const double*> sdLatentMeans() const override;
  double getMissingPercent() const override;
  score_function setScoreFunction() override;
  data_function dataFunction() const override;
  void print_debug(std::ostream& os) const override;

  /// L_k: latent values `v` of level k as expected category values, with the
  /// latent variance of level 0 for k = 0 and of levels 0 ... k-1 above.
  arma::Mat<double> latentMeanLink(const arma::Col<double>& v, const int& k) const;
  /// Deviation on the category scale of component k.
  arma::Mat<double> dev(const unsigned& k) const;
  /// The own-level component.
  OrdComponent& own() const { return *own_component; }

 private:
  lm centring() const { return static_cast<lm>(centering_kind); }
  lm means_centring() const { return static_cast<lm>(means_kind); }
  /// Whether the levels' total latent variances follow the draws.
  bool tracks_variances() const;
  /// Total latent variance of level l from the design X of its level.
  void variances(const unsigned& l, const arma::Mat<double>& X);
  /// The latent variance L_k uses.
  double link_variance(const unsigned& k) const;
  /// L_k of column `v` (one row per unit of component k) into `out`.
  void link(const arma::Mat<double>& v, const unsigned& k, arma::Col<double>& out) const;
  arma::uword data_rows() const;
  const arma::uword* units_of_rows(const unsigned& j) const;
  arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& j) const;
  /// Latent mean of every unit of component 0 into `own_mean`.
  void ownMean(const arma::Mat<double>& X) const;
  /// Whether the outcome models read values the threshold move changes:
  /// expected category values of the cluster values (within-cluster
  /// centring, cluster means).
  bool reads_links() const;
  /// The threshold move along the ridge the data leave between the
  /// thresholds and the location: thresholds and a shift d of the grand mean,
  /// of every cluster value and of the own latent means together (which
  /// keeps every level's density and every deviation), the own latent values
  /// integrated out and redrawn after it; `reader` weighs the outcome models.
  /// Needs `own_mean` of this sweep.
  void moveAlongRidge(threshold_move::Reader* reader) const;
  /// Writes into `proposal_data` (a copy of `data`) the values the outcome
  /// models read that hang on thresholds `t` and the shift d (within-cluster
  /// centred own values, cluster means), and gives their log-likelihood.
  double outcomes_at(const Estimator& outcomes, const arma::Mat<double>& data,
                     const index_column& mean_columns, const arma::Col<double>& t,
                     const double& d);
  /// Writes category values `v_cat` (per unit of component 0), centred as
  /// the variable is, into its columns of `proposal_data`.
  void writeOwnValues(const arma::Col<double>& v_cat, const double& g);

  OrdComponent* own_component = nullptr;
  /// `outcomes_at` as the threshold move's reader.
  struct OutcomeReader;

  /// Scratch sized at construction so the steps allocate nothing (the
  /// likelihoods the estimator returns excepted).
  struct level_work : covariate_steps::level_scratch {
    arma::Col<double> linked;    ///< L_l of the proposal
    arma::Col<double> current;   ///< L_l of the current values
  };
  std::vector<level_work> work;
  mutable arma::Mat<double> own_mean;  ///< per unit of component 0
  arma::Mat<double> missing_values;    ///< per missing unit
  arma::Mat<double> missing_latent;    ///< per missing unit: the current values
  arma::Col<double> proposed_categories;  ///< per unit of component 0
  arma::Col<double> saved_thresholds;     ///< the chain's, while others are read
  arma::Mat<double> proposal_data;
  mutable std::vector<arma::Mat<double>> offsets;
};

}  // namespace sem
}  // namespace velto

#endif
