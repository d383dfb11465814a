#ifndef VELTO_SEM_MODELS_ORDINAL_HPP
#define VELTO_SEM_MODELS_ORDINAL_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/run_stat.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

/// Running summaries of an ordinal model's thresholds, which the Metropolis
/// draws of the latent responses cut their proposal regions by.
struct OrdinalThreshold {
  /// The thresholds since the last tuning pass.
  RunStat<arma::Col<double>> window;
  /// Every window merged.
  RunStat<arma::Col<double>> cumulative;
  // With a threshold vector a: a copy with a(below_into) = a(below_from)
  // holds each inner cut's lower neighbour, one with a(above_into) =
  // a(above_from) its upper neighbour. Meaningful with two or more
  // thresholds only.
  arma::span below_into;  ///< 1 ... T-1
  arma::span below_from;  ///< 0 ... T-2
  arma::span above_into;  ///< 0 ... T-2
  arma::span above_from;  ///< 1 ... T-1
  bool single = true;     ///< one threshold: a binary outcome

  OrdinalThreshold();
  /// Both summaries start at `thresholds` with count 1.
  explicit OrdinalThreshold(const arma::Col<double>& thresholds);
  /// Merges the window into the cumulative summary and restarts the window
  /// at the cumulative mean with count 1.
  void update();
};

/// The ordinal layer of a cumulative-probit model with T + 1 categories over
/// the regression core it stands on (`WeightedCore` for the plain and
/// weighted models, `NormalScale` for the location-scale one): every unit of
/// the model's level has a latent response y* = X beta + sum_l Z_l u_l + e
/// and lies in category k when t_{k-1} < y* <= t_k (t_{-1} = -inf,
/// t_T = +inf). The first threshold t_0 is fixed at 0, which identifies the
/// intercept. The core regresses the latent responses in place of an outcome
/// column. Where the core gives each unit its own latent variance v_i
/// (`unit_variances_of`), the threshold move, the latent draws and the
/// imputation take each unit's own scale; otherwise e ~ N(0, `residVar`()).
template <class Core>
class OrdinalCore : public Core {
 public:
  using Threshold = OrdinalThreshold;

  // ---- state, in declaration order --------------------------------------
  arma::Col<double> latent_values;  ///< y* of every unit, in outcome order
  arma::Col<double> thresholds;     ///< t_0 ... t_{T-1}; t_0 = 0 never moves
  arma::Col<double> categories;     ///< the distinct observed values, ascending
  /// Per category, the units observed in it, ascending.
  std::vector<arma::Col<arma::uword>> category_rows;
  /// The data column through which other models read y*; 0 or 1 entry.
  estimator::index_column latent_indicator;
  tune_obj latent_tune;   ///< Metropolis draws of y* when other models read it
  tune_obj thresh_tune;   ///< the threshold move's scale
  /// The threshold move: the thresholds with the intercept along their
  /// ridge, y* integrated out or carried along; its curvature is retaken
  /// after each tuning.
  threshold_move::Langevin thresh_langevin;
  Threshold threshold_stats;

  // ==== categories, tuning, attachments =====================================
  /// The category value of latent value x: the first for x <= 0, the last
  /// above t_{T-1}, else category k with t_{k-1} < x <= t_k. `error_debug`
  /// "ERROR: Unable to categorize latent value." for NaN or thresholds out
  /// of order.
  double categorize(const double& x) const;
  /// Every element replaced by its category value.
  arma::Col<double> categorize(arma::Col<double> x) const;
  /// Adapts the threshold record and move (two or more thresholds), the imputation
  /// record (with missing units), the latent record with the threshold
  /// window merged (when other models read y* and no solver draws it), and
  /// the random-effect records (with named random effects).
  void tune() override;
  /// Kind 2 names the data column of y* (an empty list none; more than one
  /// entry is refused); other kinds as the core.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// Drawn coefficients, covariance values and the free thresholds.
  unsigned n_estimated() const override;
  /// The threshold record, the latent record, the imputation record, then
  /// the random-effect records.
  tune_results tuneResults() const override;
  /// Only the identity: "ERROR: Cannot perform transformations on Ordinal
  /// Variables." otherwise.
  void addTransform(const evaluate::pair& transform) override;

  // ==== latent responses ========================================================
  // The element draws overwrite each element of `mean` with a normal draw
  // around it, truncated below or above `threshold` or to (lower, upper).
  // The scalar forms take SD sqrt(`residVar`()), times the latent record's
  // multiplier when other models read y* (the draws then serve as Metropolis
  // proposals); the forms with a variance column take SD sqrt(variance_i).
  void drawTail(arma::Col<double>& mean, const double& threshold, const bool& below);
  void drawMid(arma::Col<double>& mean, const double& lower, const double& upper);
  void drawTail(arma::Col<double>& mean, const arma::Col<double>& variance,
                const double& threshold, const bool& below);
  void drawMid(arma::Col<double>& mean, const arma::Col<double>& variance, const double& lower,
               const double& upper);
  /// y* of every observed unit drawn within its category's interval around
  /// mean m (one per unit): the first category, the last, then the middle
  /// ones upwards, each in ascending unit order. Missing units keep theirs.
  void drawLatent(const arma::Col<double>& m);
  /// The same with unit i's latent variance v_i.
  void drawLatent(const arma::Col<double>& m, const arma::Col<double>& v);
  /// The observed units' y* from the solver's conditional, truncated to
  /// their categories, then published into the data. `error_debug` "No
  /// likelihod specified" without a solver, before anything changes.
  void drawLatentAuto_Cmp(arma::Mat<double>& data);
  /// The missing units' y* from the solver's conditional (untruncated), then
  /// published; nothing for a model without missing units.
  void drawLatentAuto_Mis(arma::Mat<double>& data);
  /// Metropolis draws of the observed units' y* within their categories,
  /// against the models that read y* (`data_likelihood`); published. With
  /// unit variances the model's own density of y* around `eta` is weighed
  /// here and the proposals share the SD of the units' mean variance.
  void drawLatentMH_Cmp(arma::Mat<double>& data, const arma::Col<double>& eta);
  /// The same for the missing units' y*, untruncated; their categories and
  /// the covariate link follow.
  void drawLatentMH_Mis(arma::Mat<double>& data, const arma::Col<double>& eta);

  // ==== likelihoods and reported values ===========================================
  /// y* in place of the outcome column.
  const double* regressed_outcome(const arma::Mat<double>& data,
                                  const arma::Col<arma::uword>* units,
                                  arma::Col<double>& buffer) const override;
  /// y*, then the core's random-effect columns, of the model's rows.
  arma::Mat<double> compute_latent(const arma::Mat<double>& data) const;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;

 protected:
  /// The core's construction, then the categories of `outcome` (one value
  /// per unit; the values at `missing_rows` take no part) and the start
  /// thresholds. `error_debug` unless it has one value per unit and two or
  /// more observed categories. The most-derived class builds the `Outcome`
  /// base.
  OrdinalCore(const arma::Col<double>& outcome, const arma::Col<unsigned long long>& missing_rows,
              const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
              const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  /// The latent variance of every unit of the model's rows of `data`, or
  /// null when every unit has `residVar`(). Points into the model.
  virtual const arma::Col<double>* unit_variances_of(const arma::Mat<double>& data);
  /// Whether the threshold move may shift the intercept beta[0] with the
  /// thresholds, and its prior precision in the coefficient step (0: flat).
  virtual bool intercept_moves(double& precision) const {
    precision = 0.0;
    return false;
  }

  /// The sweep up to the coefficient step: the linear predictor, the
  /// threshold move (two or more thresholds; with readers of y* it
  /// integrates y* out under the solver's conditional, or without a solver
  /// carries y* along), the latent responses, the
  /// missing categories and the covariate link; leaves r = y* less every part
  /// but X beta, and y = y*. Returns the units' latent variances of the
  /// sweep (null with one residual variance).
  const arma::Col<double>* draw_latent_responses(arma::Mat<double>& data);
  /// The thresholds of a starting vector, their summaries rebuilt, and y*
  /// drawn around the intercept's start: within its category (with SD
  /// `sd`, or the latent draw's own without it) for an observed unit, free
  /// with SD `sd` for a missing one.
  void start_latent(const arma::Col<double>& start_thresholds, const double* sd);

  /// Scratch of one sweep; sized on the first draw.
  struct ordinal_work {
    arma::Col<double> eta;                ///< linear predictor of every unit
    arma::Col<double> from;               ///< the thresholds before a carrying move
    arma::Col<arma::uword> category;      ///< category index of every unit
    arma::Col<double> values;             ///< per missing unit: a proposed latent value
    arma::Col<double> codes;              ///< per missing unit: a category value
    arma::Col<double> current;            ///< Metropolis draws of y*: every unit's value before
    arma::Col<double> proposed;           ///< and its proposal
    arma::Col<double> kept;               ///< per missing unit: its latent value before the step
    arma::Col<double> unit_sd;            ///< per unit: sqrt(v_i) with unit variances
    bool categories_ready = false;        ///< the observed units' entries of `category` are set
  };
  ordinal_work sweep;

  /// The threshold move, with the units' variances `v` when given; whether
  /// it was accepted.
  bool draw_thresholds(arma::Mat<double>& data, arma::Col<double>& eta,
                       const arma::Col<double>* v);
  /// The Langevin move of the thresholds on `units`, with the intercept when
  /// the model lets it move: on acceptance beta[0] and `eta` follow the shift.
  /// With `carried`, those values (one per unit) are carried from the
  /// intervals and means before the move into those it reached.
  bool langevin_thresholds(threshold_move::Units& units, arma::Col<double>* eta,
                           arma::Col<double>* carried = nullptr);
  /// The threshold move when other models read y* and no solver gives its
  /// conditional: the Langevin move on `units` (means `eta`), each step
  /// carrying every y* into its proposed interval under the proposed mean
  /// (`threshold_move::carry`) and judged by the readers' likelihood of the
  /// carried values beside the category probabilities, which keeps the joint
  /// posterior of intercept, thresholds and y*. Published either way;
  /// whether a step was accepted. Needs `sweep.category`.
  bool carry_thresholds(arma::Mat<double>& data, threshold_move::Units& units,
                        arma::Col<double>& eta);
  /// The missing units' latent values: Metropolis against the models that use
  /// the outcome when they are listed, else straight from the model; with
  /// the units' variances `v` when given.
  void impute_latent(arma::Mat<double>& data, const arma::Col<double>& eta,
                     const arma::Col<double>* v);
  /// Per unit, the log-likelihood of the models that read y* (the model set
  /// when no list is attached) at the model's level.
  arma::Col<double> dependants_ll(const arma::Mat<double>& data) const;
  /// The categories of the missing units' latent values into the data.
  void write_missing_categories(arma::Mat<double>& data);

  /// log N(a; 0, v) - log N(b; 0, v): the own density of latent residual a
  /// over that of b.
  static double own_log_ratio(const double& a, const double& b, const double& v) {
    return 0.5 * (b * b - a * a) / v;
  }
  /// SD of the scalar element draws.
  double latent_sd() const;
  /// Writes y* into the `latent_indicator` column of every data row.
  void publish_latent(arma::Mat<double>& data) const;
  /// The same with `values` (one per unit) in place of y*.
  void publish_latent(arma::Mat<double>& data, const arma::Col<double>& values) const;
  /// Above the data rows: the unit of every row of `data`, checked against it.
  const arma::Col<arma::uword>& unit_of_rows(const arma::Mat<double>& data) const;
};

// The members are built for `WeightedCore` and `NormalScale`, each in the
// file that defines it.

/// The cumulative-probit model of one ordered categorical outcome: the
/// ordinal layer over the weighted core with e ~ N(0, `residVar`()), the
/// residual variance fixed at 1.0, which fixes the scale. The core's
/// weighted steps serve the weighted form.
class Ordinal : public OrdinalCore<WeightedCore> {
 public:
  /// Prior variance of every coefficient in the coefficient step; run-wide.
  static double priBeta;

  /// `outcome` holds the outcome of every unit of the model's level; the
  /// values at `missing_rows` take no part. `error_debug` unless it has one
  /// value per unit and two or more observed categories.
  Ordinal(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
          const arma::Col<double>& outcome, const unsigned& outcome_column,
          const estimator::index_column& predictor_columns,
          const std::vector<estimator::compute>& predictor_computes,
          const std::vector<estimator::index_column>& level_columns,
          const std::vector<std::vector<estimator::compute>>& level_computes,
          const std::vector<estimator::index_column>& phantom_columns,
          const unsigned& n_levels, const unsigned& own_level,
          const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
          const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  /// The core's parameters (covariances, residual variance 1.0,
  /// coefficients), then the thresholds, t_0 included.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// The core's shared-parameter records, ".residvar" of a block member
  /// included; other kinds are refused.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// The core's starting values followed by the thresholds; rebuilds the
  /// threshold summaries and draws y* around the intercept's start.
  void addStarts(const arma::Col<double>& starts) override;

  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  /// Per model row the T + 1 category probabilities, ascending, then the
  /// linear predictor.
  arma::Mat<double> compute_predicted_prob(const arma::Mat<double>& data) const;

  /// One Gibbs step: thresholds, latent responses, missing categories,
  /// coefficients (prior N(0, `priBeta`)), random effects, level covariances
  /// and the variance summary.
  void draw(arma::Mat<double>& data) override;
  /// The intercept moves with the thresholds under its N(0, `priBeta`) prior.
  bool intercept_moves(double& precision) const override {
    precision = 1.0 / priBeta;
    return true;
  }

  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  // The autosolver side of the outcome interface, shared with the weighted
  // probit model under its name: the latent response's normal factors; no
  // inverse-gamma factor, its residual variance is fixed at 1 (the factor
  // models answer with their own cores' factors).
  /// Type 0 keeps the solver; other types are refused.
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  /// The core's factor of an own-level phantom variable; an empty incoming
  /// conditional is refused with the model's name.
  autosolver::normal _dist_phantom_d1(const arma::Mat<double>& rows, const autosolver::normal& in,
                                      const unsigned& k, const int& level) const override;

 protected:
  /// The model's name in its refusals (the autosolver and distribution
  /// operations, shared parameters, phantom factors): "Ordinal", or the
  /// weighted model's.
  const char* name_ = "Ordinal";
};

}  // namespace sem
}  // namespace velto

#endif
