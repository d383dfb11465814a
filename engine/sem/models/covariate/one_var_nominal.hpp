#ifndef VELTO_SEM_MODELS_ONE_VAR_NOMINAL_HPP
#define VELTO_SEM_MODELS_ONE_VAR_NOMINAL_HPP

#include <armadillo>

#include <cstdint>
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

namespace velto {
namespace sem {

class NomComponent;

/// The covariate model of a nominal predictor with q + 1 categories (q dummy
/// columns): a multinomial probit whose latent vector of q values is a grand
/// mean plus one part per level, a `NomComponent` at the own level (fixed
/// covariance, categories from the latent values) and a `MultivarComponent`
/// at every level above that has a part. The outcome models see the dummy
/// codes and, for cluster means, the category probabilities of the clusters.
///
/// Notation of the comments: U_l, beta_l, Sigma_l the scores, coefficients
/// and covariance of component l; W_l entry l of `level_covariances`; J the
/// number of components; LML(M, l) the category probabilities of latent
/// means M at level l (`latentMeanLink`).
class OneVarNominal : public virtual Variable {
 public:
  /// Prior variance of every grand mean; run-wide, read at construction.
  static double muPrior;

  std::shared_ptr<Random> rng;
  /// 1 x q.
  arma::Row<double> grand_mean;
  /// Centring values of the dummy columns: their means at construction, then
  /// the category probabilities at the grand mean of every accepted
  /// grand-mean step with the outcome models.
  arma::Row<double> centre;
  /// Per level spanned: the total covariance of the latent vector there
  /// (residual plus what the predictors explain).
  std::vector<arma::Mat<double>> level_covariances;
  /// Index 0: the own level.
  std::vector<std::unique_ptr<Component>> components;
  /// Units of the own level to impute (rows of component 0).
  arma::Col<arma::uword> missing_units;
  /// Per category index c: D_c, whose rows give z_c and z_c - z_j (j != c),
  /// all positive exactly when z selects category c + 1.
  std::vector<arma::Mat<double>> contrasts;
  /// Entry l: the row in component l + 1 of every unit of component l.
  std::vector<arma::Col<arma::uword>*> parent_index;
  /// Entry l: the number of clusters of component l + 1.
  std::vector<unsigned*> cluster_counts;
  /// Entry l: the units of component l grouped by their cluster one up.
  std::vector<estimator::cluster::selector*> selectors;
  /// Entry l: the unit of component l of every data row (empty at the data
  /// rows themselves).
  std::vector<arma::Col<arma::uword>*> row_index;
  unsigned num_params;
  /// [0] imputation, [1 .. levels_above] level values, last the grand mean.
  std::vector<tune_obj> tune_records;
  /// Absolute level of the highest component, where the grand mean is drawn.
  unsigned mean_level;
  /// Prior N(mean_prior_mean, mean_prior_cov) of the grand mean.
  arma::Mat<double> mean_prior_cov;
  arma::Mat<double> mean_prior_precision;
  arma::Col<double> mean_prior_mean;

  /// The arguments of `OneVar`: `values` the dummy codes at the own level
  /// (missing units zero), `columns` and `data_columns` q entries each, the
  /// kind the data column + 3, `start_variances` one entry per level spanned
  /// (empty only for a variable at the top level), made usable by
  /// `make_positive`. `error_debug` for arguments that do not fit together.
  OneVarNominal(const arma::Mat<double>& values, const arma::Col<arma::uword>& missing,
                const arma::Col<arma::uword>& columns,
                const std::vector<arma::Col<arma::uword>>& predictors,
                std::shared_ptr<Random> rng, const std::vector<unsigned*>& cluster_counts,
                std::vector<arma::Col<arma::uword>*> parent_index,
                const std::vector<estimator::cluster::selector*>& selectors,
                const unsigned& levels, const int& kind,
                const arma::Col<arma::uword>& data_columns,
                const std::vector<arma::Col<arma::uword>*>& row_index,
                const std::vector<bool>& no_variance, const int& prior_code,
                const std::vector<double>& start_variances);

  // The `Variable` interface, as `OneVar` declares it: the bodies work on q
  // latent columns and hand out dummy codes and probabilities, so they are
  // this model's own.
  void drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                     const index_column& mean_columns, const unsigned& l,
                     const arma::Mat<double>& Y, const arma::Mat<double>& X) override;
  void drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                     const arma::Mat<double>& X) override;
  /// The latent values of the observed units of the own level.
  void drawComponent(const arma::Mat<double>& X) const override;
  void drawParam(const unsigned& l, const arma::Mat<double>& X) const override;
  void drawImputation(const arma::Mat<double>& X) override;
  void drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                      const arma::Mat<double>& X) override;
  void drawGrandMean(const arma::Mat<double>& X) override;
  void drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                     const arma::Mat<double>& data, const index_column& mean_columns) override;
  ~OneVarNominal() override;

  unsigned grandMeanLevel() const override { return mean_level; }
  arma::Mat<double> deviation(const unsigned& l) const override;
  bool isDeviation(const unsigned& l) const override { return l < components.size(); }
  arma::Mat<double> data() const override;
  arma::Mat<double> uncenteredData() const override;
  arma::Col<double> params() const override;
  unsigned numParams() const override { return num_params; }
  unsigned n_estimated() const override;
  unsigned numThresh() const override { return 0; }
  void tune(const bool& with_outcomes) override;
  tune_results tuneResults() const override;
  arma::Mat<double> latentMeans() const override;
  arma::Mat<double> getLatent() const override;
  /// Null pointers: the model offers no standard deviations.
  std::vector<const double*> sd() const override;
  std::vector<const double*> sdLatentMeans() const override;
  double getMissingPercent() const override;
  score_function setScoreFunction() override;
  data_function dataFunction() const override;
  void print_debug(std::ostream& os) const override;

  /// P(X <= a) for X ~ N(0, S) (`orthantProbability` on the chain's
  /// generator).
  double mvnphi(const arma::Col<double>& a, const arma::Mat<double>& S, double* error_estimate,
                int* samples) const;
  /// Element (j, c): the probability that a latent vector whose level-l mean
  /// is row j of M falls into category c + 1.
  arma::Mat<double> latentMeanLink(const arma::Mat<double>& M, const int& l) const;
  /// The category probabilities at the grand mean mu under the covariance
  /// of all levels together (1 x q).
  arma::Mat<double> gmLink(const arma::Row<double>& mu) const;
  /// The level-l deviation on the probability scale.
  arma::Mat<double> dev(const unsigned& l) const;

 private:
  lm centring() const { return static_cast<lm>(centering_kind); }
  lm means_centring() const { return static_cast<lm>(means_kind); }
  arma::uword q() const { return columns.n_elem; }
  arma::uword data_rows() const;
  /// Values per unit of component j, one row per data row.
  arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& j) const;
  /// `latentMeanLink` into `out` (sized by the caller).
  void linkInto(const arma::Mat<double>& M, const int& l, arma::Mat<double>& out) const;
  /// The covariance of the latent vector given its level-l mean.
  void levelSum(const int& l, arma::Mat<double>& S) const;
  /// The value above every unit of component l, into `out` (units x q).
  void aboveOf(const unsigned& l, arma::Mat<double>& out) const;
  /// W_l = Sigma_l + beta_l' (X'X / N) beta_l, unless both centrings are
  /// plain.
  void refreshCovariance(const unsigned& l, const arma::Mat<double>& X);
  /// The Metropolis proposal and the two log densities of every unit of
  /// level l (steps shared by both level-step forms), into `work[l]`.
  void levelProposal(const unsigned& l, const arma::Mat<double>& Y, const arma::Mat<double>& X);
  /// Accepts unit k of level l when log u_k <= `work[l].ratio[k]`; sets the
  /// scores and counts.
  void levelAccept(const unsigned& l, const arma::Mat<double>& Y);
  /// The imputation mean X0[missing] beta_0 + the value above, into
  /// `missing_mean`.
  void imputationMean(const arma::Mat<double>& X);
  /// Writes per-unit values of component j (rows of `values`), less
  /// `subtract` per data row when not null, into columns `to` of
  /// `proposal_data`.
  void writeColumns(const arma::Mat<double>& values, const unsigned& j,
                    const arma::Row<double>* centre_row, const index_column& to);

  /// The own-level component, and each component's covariance (Sigma_l),
  /// read without copies.
  NomComponent* own = nullptr;
  std::vector<const arma::Mat<double>*> sigmas;

  struct level_work {
    arma::Mat<double> fitted;    ///< X beta of the level
    arma::Mat<double> above;     ///< the value above every unit
    arma::Mat<double> proposal;  ///< per unit: the proposed values
    arma::Col<double> ratio;     ///< per unit: log acceptance ratio
    arma::Mat<double> probabilities;  ///< LML of the proposal
  };
  std::vector<level_work> work;
  arma::Mat<double> missing_mean;
  arma::Mat<double> missing_values;
  arma::Mat<double> proposed_codes;
  arma::Mat<double> proposal_data;
  arma::Mat<double> scratch_links;
  arma::Col<double> residual_current;   ///< one latent row
  arma::Col<double> residual_proposal;  ///< one latent row
  mutable std::vector<arma::Mat<double>> offsets;
  mutable arma::Mat<double> latent_means;
  mutable arma::Mat<double> link_cov;
  mutable arma::Mat<double> contrast_cov;
  mutable arma::Col<double> limits;
};

}  // namespace sem
}  // namespace velto

#endif
