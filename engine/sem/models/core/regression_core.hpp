#ifndef VELTO_SEM_MODELS_REGRESSION_CORE_HPP
#define VELTO_SEM_MODELS_REGRESSION_CORE_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/transform.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace sem {

/// The body that every normal regression model carries: its parameters and
/// working state, likelihood terms, predictions and residuals, reported
/// values, starting values and attachments. `sem::Normal` and its weighted,
/// location-scale and heterogeneous-variance relatives derive from it and
/// differ only in their residual variance and weights.
///
/// Notation: p coefficients (predictor columns, then computed terms); L
/// random-effect levels, l = 0 the first level above the model's own; q_l
/// random effects and n_l clusters at level l. Per-level lists run lowest
/// level first.
class RegressionCore : public virtual estimator::Outcome {
 public:
  // ---- state, in declaration order --------------------------------------
  estimator::cluster clusters;                ///< levels seen from the model's level
  arma::Col<unsigned long long> missing_rows; ///< model rows whose outcome is missing
  std::vector<arma::Mat<double>> random_effects;    ///< u_l, n_l x q_l
  std::vector<arma::Mat<double>> level_precisions;  ///< inverse of Sigma_l
  std::vector<arma::Mat<double>> level_covariances; ///< Sigma_l
  arma::Col<double> beta;                     ///< coefficients, length p
  arma::Col<double> std_beta;                 ///< standardised coefficients
  double resid_var = 1.0;                     ///< sigma^2
  estimator::likelihood* data_likelihood = nullptr;    ///< owned; terms using y
  estimator::likelihood* random_likelihood = nullptr;  ///< owned; terms using u
  std::vector<arma::Col<unsigned long long>> random_effect_columns;
  std::shared_ptr<autosolver::solver<autosolver::normal>> impute_solver;
  arma::Col<unsigned long long> drawn_betas;
  arma::Col<unsigned long long> held_betas;
  std::vector<arma::Mat<double>> level_phantom_corr;
  arma::Col<double> phantom_corr;
  estimator::transform outcome_transform;
  bool draw_resid;
  int prior_raneff;
  int prior_resvar;
  bool has_intercept;
  std::vector<unsigned> random_intercepts;
  std::vector<tune_obj> level_tunes;
  tune_obj impute_tune;
  double unique_var = 1.0;
  std::vector<arma::Mat<double>> level_precisions_unique;
  std::vector<arma::Mat<double>> level_covariances_unique;
  std::vector<arma::Mat<double>> level_phantom_loadings;
  arma::Col<double> phantom_loadings;
  estimator::covariate_link* centering_link = nullptr;  ///< owned

  RegressionCore(const RegressionCore&) = delete;
  RegressionCore& operator=(const RegressionCore&) = delete;
  ~RegressionCore() override;

  // ==== construction, reported parameters, tuning, starting values ========
  /// Number of coefficients p: predictor columns, then computed terms.
  unsigned n_coefficients() const {
    return static_cast<unsigned>(predictor_columns.n_elem + predictor_computes.size());
  }
  /// Number of random effects q_l at random-effect level l: columns, then
  /// computed terms.
  unsigned n_random(const unsigned& level) const {
    return static_cast<unsigned>(level_columns[level].n_elem + level_computes[level].size());
  }

  /// Per level the lower triangle of Sigma_l row by row, then sigma^2, then
  /// beta; always the total values, never the phantom-reduced ones.
  arma::Col<double> params() const override;
  /// Coefficients the model draws itself, covariance values, and sigma^2
  /// when the model draws it.
  unsigned n_estimated() const override;
  /// One adaptation of the records whose Metropolis steps can run: the
  /// imputation record with missing values and a likelihood list, the
  /// random-effect records with named random effects.
  void tune() override;
  /// The imputation record, then one record per level.
  tune_results tuneResults() const override;
  /// Starting covariances (lower triangles), sigma^2 and beta in the layout
  /// of `params()`; rescales the random effects to the starting covariances
  /// and brings the phantom-reduced members in line. `error_debug` for a
  /// vector of another length.
  void addStarts(const arma::Col<double>& starts) override;
  /// The residual variance the conditional draws use: the block's
  /// conditional variance, else the phantom-reduced one, else sigma^2.
  double residVar() const;

  // ==== attachments and reported values after a draw ========================
  /// Kind 0: the coefficient positions the model draws itself (ascending,
  /// below p); the rest are held. Kind 1: the data columns that hold copies
  /// of the random effects, as many as the model has over all its levels (an
  /// empty list names none). Other kinds do not concern a normal model.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// Keeps deep copies of the pair's trees; an identity pair drops them.
  void addTransform(const evaluate::pair& transform) override;
  /// The outcome column of every record of `data`, transformed forward;
  /// `error_debug` when no transformation is attached.
  arma::Col<double> transformed(const arma::Mat<double>& data) const;
  /// Takes ownership of `link` and releases the link held before.
  void setCentering(estimator::covariate_link* link) override;
  void addMulti(std::shared_ptr<Multi> block) override;
  /// Percent of the model's units whose outcome is missing.
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  /// The address of `beta`.
  const arma::Mat<double>* betas() const override;
  /// Standardised coefficients, then the shares of the total variance of the
  /// coefficients, of every level's random intercepts and slopes and of the
  /// residual, as one column. NaN in every place before the first draw.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// `params()` with `postDraw` appended.
  arma::Col<double> params(const arma::Mat<double>& data) const override;

  /// Owns the trees that `outcome_transform` points to.
  evaluate::pair transform_trees;

  // ==== likelihood terms, predictions, residuals, latent values =============
  /// Covariance of the random effects of level l that the draws use: the one
  /// left after the phantom loadings when phantom variables load on the
  /// level, else Sigma_l.
  arma::Mat<double> Sigma_s(const int& l) const;
  /// The inverse of `Sigma_s`(l).
  arma::Mat<double> iSigma_s(const int& l) const;
  /// Per cluster of the random-effect level that the absolute `level`
  /// addresses, the log density of its random effects (named columns at the
  /// cluster's first unit when the model has them) less their phantom mean.
  /// `error_debug` "ERROR level not correct." for a level that addresses no
  /// random-effect level of the model.
  arma::Col<double> compute_Us_LL(const arma::Mat<double>& data, const int& level) const;
  /// The outcome likelihood term that `likelihoodFunc` hands out: this
  /// model's `logLiklihood`, through a plain pointer. A named type, so that a
  /// model drawing from a list can recognise the terms it may evaluate at a
  /// few rows.
  struct outcome_term {
    const RegressionCore* model;
    arma::Col<double> operator()(const arma::Mat<double>& data, const int& level) const {
      return model->logLiklihood(data, level);
    }
  };
  /// Type 1: the random-effect density of this model; any other type: its
  /// outcome likelihood. The term holds a plain pointer to the model.
  likelihood_function likelihoodFunc(const estimator::likelihood_type& type) const override;
  /// Keeps `list` (owned) as the random-effect list for type 1, else as the
  /// data list, and frees the list it replaces.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;

  /// The outcome the model regresses, one value per model row: the outcome
  /// column through `outcome_transform`, at the data rows `units` of `data`
  /// (every row of `data` in order when null). Points into `data`, or into
  /// `buffer` where the values are gathered or transformed. Ordinal models
  /// answer their latent responses.
  virtual const double* regressed_outcome(const arma::Mat<double>& data,
                                          const arma::Col<arma::uword>* units,
                                          arma::Col<double>& buffer) const;
  /// The linear predictor X beta + sum_l Z_l u_l (+ own-level phantom part)
  /// of the model's rows, which `data` must hold in unit order.
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;
  /// `compute_predicted` written into the caller's `eta`, one value per row
  /// of `data`: no allocation without computed terms. `eta` is resized when
  /// its length differs (a column over fixed memory must already fit).
  void linear_predictor(const arma::Mat<double>& data, arma::Col<double>& eta) const;
  /// The (transformed) outcome less `compute_predicted`, of the model's rows.
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  /// The same into `out` without allocation for a member of a residual
  /// block; other models (among them the classes that change the by-value
  /// form, which never join a block) copy the by-value form.
  void compute_residual(const arma::Mat<double>& data, arma::Col<double>& out) const override;
  /// Every row's random effects, level after level (q_l columns each); 0 x 0
  /// without random-effect levels.
  arma::Mat<double> compute_latent(const arma::Mat<double>& data) const;
  /// `compute_predicted`, `compute_residual` and `compute_latent` with one
  /// row per row of the full data matrix: every row carries its unit's values.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;

  /// Conditional log-likelihood of rows that already are the model's units,
  /// per row, or per cluster of the absolute `level` when it lies above the
  /// model's own.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& data, const int& level) const;
  /// Total conditional log-likelihood; `value` is not read (the constraint
  /// has written it into its slot already).
  double compute_LL_node(const double& value, const arma::Mat<double>& data) const;
  /// Refreshes the own-level phantom loadings and `unique_var` from
  /// `phantom_corr`, then the total log-likelihood (0 for value 0, -inf when
  /// nothing of the residual variance is left).
  double compute_LL_correlation(const double& value, const arma::Mat<double>& data);
  /// The sum of `logLiklihood`(data, `own_level`); into a kept column for a
  /// model that `outcome_ll_in_place` admits.
  double total_outcome_ll(const arma::Mat<double>& data);
  /// A plain normal model that `row_evaluable` admits on `data`: its outcome
  /// term may be written into kept columns by `outcome_ll_columns`.
  bool outcome_ll_in_place(const arma::Mat<double>& data) const;
  /// `logLiklihood`(data, 0) of such a model, the same values, written into
  /// `out` (added to it with `add`); `eta` (n values) takes the linear
  /// predictor and may be `out` itself when `add` is false.
  void outcome_ll_columns(const arma::Mat<double>& data, double* eta, double* out,
                          const bool& add) const;
  /// Keeps the linear predictor without the term of phantom column `column`
  /// (the model's last own-level phantom column), so that the passes of one
  /// phantom draw, in which only that column and its loading change, add the
  /// one term to it. False, and nothing kept, for a model whose predictor
  /// `outcome_ll_in_place` does not admit or whose last phantom column is
  /// another. Whoever holds it releases it before anything else moves. The
  /// phantom correlation's evaluations read sums of the held residual until
  /// a held pass reads P's column, so P moves only after such a pass.
  bool hold_phantom_base(const arma::Mat<double>& data, const unsigned& column) const;
  void release_phantom_base() const;
  /// A held model's outcome log-likelihood at one data row as a function of
  /// P's value there: the arithmetic of the held passes, so a value equals
  /// the pass's at that row.
  struct held_row_ll {
    const double* y = nullptr;     ///< the outcome column
    const double* base = nullptr;  ///< the held predictor
    const double* p = nullptr;     ///< P's column
    double loading = 0.0;
    double sd = 1.0;
    double log_sd = 0.0;
    double log_root_2pi = 0.0;
    double half_precision = 0.5;  ///< 1 / (2 sd^2)
    double operator()(const arma::uword& i, const double& value) const {
      const double z = (y[i] - (base[i] + loading * value)) / sd;
      return -(0.5 * z * z + log_root_2pi + log_sd);
    }
    /// At P's value in the data.
    double at(const arma::uword& i) const { return (*this)(i, p[i]); }
    /// The value at P = q less the value at P = x, from the residual r at x:
    /// w (2 r - w) / (2 sd^2) with w = loading (q - x). No division and no
    /// constants, so it equals the difference of the two values up to
    /// rounding only.
    double change(const arma::uword& i, const double& x, const double& q) const {
      const double w = loading * (q - x);
      const double r = y[i] - (base[i] + loading * x);
      return half_precision * (w * (2.0 * r - w));
    }
  };
  /// That function of the data while `hold_phantom_base` holds the predictor
  /// for it; false otherwise.
  bool held_row_terms(const arma::Mat<double>& data, held_row_ll& out) const;
  /// The same for the phantom correlations with the random effects of the
  /// absolute `level`.
  double compute_LL_correlation_L(const double& value, const arma::Mat<double>& data,
                                  const int& level);

  // ==== model fit and shared parameters ======================================
  /// Per cluster of the highest random-effect level, the log density of the
  /// outcome with the random effects integrated out, of rows that already are
  /// the model's units; per row in a one-level design. Each level's random
  /// effects correlate only the rows of one of its own clusters. Without
  /// random-effect levels: the conditional log-likelihood per row or summed
  /// per cluster of the highest level.
  arma::Col<double> compute_marginal_logLiklihood(const arma::Mat<double>& rows) const;
  /// `compute_logLiklihood` of the rows of `data` that stand for the model's
  /// units; for a member of a residual block, whose block answers for the
  /// joint likelihood, zeros: one per unit, or per cluster of a higher `level`.
  arma::Col<double> unit_logLiklihood(const arma::Mat<double>& data, const int& level) const;
  /// `compute_marginal_logLiklihood` of those rows; for a block member zeros,
  /// one per cluster of the highest level (per unit without levels above).
  arma::Col<double> unit_marginal_logLiklihood(const arma::Mat<double>& data) const;
  /// Normal log-likelihood of the residuals (own-level phantom part
  /// included) at `resid_var`, which the constraint step has written (`value`
  /// is not read); no prior, which a shared label adds once; -inf for a
  /// negative variance.
  virtual double residVarAR(const double& value, const arma::Mat<double>& data) const;
  /// That log-likelihood with the row weights `w` (null: all 1) in the sum of
  /// squares. Under own-level phantom variables the loadings and the unique
  /// variance are those of `resid_var`: the residual less P's part with them,
  /// at the unique variance (-inf where it is not positive).
  double resid_var_density(const arma::Mat<double>& data, const arma::Col<double>* w) const;
  /// The shared-parameter record of kinds 0-2 and 4-9 over this model's
  /// members; `error_debug` with `refusal` for the kinds a normal model does
  /// not share. Kinds 6-9 set their summary field to 1.0 first.
  estimator::constraint shared_constraint(const parameter_type& kind, const unsigned& i,
                                          const unsigned& j, const char* refusal);
  /// `variance` over the sum of squares of design column j of the model's rows.
  double coefficient_proposal(const arma::Mat<double>& data, const unsigned& j,
                              const double& variance) const;
  /// The rows of `data` that stand for the model's units, in unit order:
  /// `data` itself at level 0, else a copy of those rows in `buffer`.
  const arma::Mat<double>& model_rows(const arma::Mat<double>& data,
                                      arma::Mat<double>& buffer) const;

  // ---- conjugate factors for the autosolver ----------------------------------
  // The entry points take the chain's data matrix and reduce it to the model's
  // unit rows; the underscored factors compute on those rows. Each factor
  // multiplies the incoming conditional by this model's likelihood of the
  // quantity drawn; an empty incoming `normal` gives the model's own
  // prediction (eta, sigma^2) instead.
  /// Code 0: a plain predictor at coefficient position j, of absolute level t.
  autosolver::normal distribution(const arma::Mat<double>& data, const autosolver::normal& in,
                                  const unsigned& j, const int& t) const;
  autosolver::normal _dist_fixed(const arma::Mat<double>& rows, const autosolver::normal& in,
                                 const unsigned& j, const int& t) const;
  /// Code 0 in place: the combined conditional written into `out`, which may
  /// be `in`; the model's scratch columns take the intermediate values.
  void distribution(const arma::Mat<double>& data, const autosolver::normal& in,
                    autosolver::normal& out, const unsigned& j, const int& t) const;
  void _dist_fixed(const arma::Mat<double>& rows, const autosolver::normal& in,
                   autosolver::normal& out, const unsigned& j, const int& t) const;
  /// Code 1: a variable inside computed predictor terms, through `solution`.
  autosolver::normal dist_compute(const arma::Mat<double>& data, const autosolver::normal& in,
                                  const autosolver::solution& solution, const int& t) const;
  autosolver::normal _dist_compute(const arma::Mat<double>& rows, const autosolver::normal& in,
                                   const autosolver::solution& solution, const int& t) const;
  /// Code 2: the own-level phantom variable at phantom position k.
  autosolver::normal dist_phantom_d1(const arma::Mat<double>& data, const autosolver::normal& in,
                                     const unsigned& k, const int& t) const;
  virtual autosolver::normal _dist_phantom_d1(const arma::Mat<double>& rows,
                                              const autosolver::normal& in, const unsigned& k,
                                              const int& t) const;
  /// Code 3: a shared coefficient label; a non-finite incoming mean or
  /// variance is flat.
  autosolver::normal_1D dist_param(const arma::Mat<double>& data,
                                   const autosolver::normal_1D& in,
                                   const autosolver::solution& solution) const;
  autosolver::normal_1D _dist_param(const arma::Mat<double>& rows,
                                    const autosolver::normal_1D& in,
                                    const autosolver::solution& solution) const;
  /// Code 4: the residual variance; the incoming pair must be finite.
  autosolver::inv_gamma dist_variance(const arma::Mat<double>& data,
                                      const autosolver::inv_gamma& in) const;
  autosolver::inv_gamma _dist_variance(const arma::Mat<double>& rows,
                                       const autosolver::inv_gamma& in) const;
  /// Per cluster c of higher level m, for a quantity that every row of the
  /// cluster shares and that enters row i's mean with multiplier a_i, d_i
  /// being the rest of the outcome: S_c = sum w_i a_i d_i and
  /// Q_c = sum w_i a_i^2 over the cluster's rows (w_i = 1 when `w` is null),
  /// combined with the incoming conditional under residual variance s2.
  autosolver::normal cluster_factor(const autosolver::normal& in, const arma::Col<double>& a,
                                    const arma::Col<double>& d, const arma::Col<double>* w,
                                    const double& s2, const int& m) const;
  /// The same written into `out`, which may be `in`.
  void cluster_factor(const autosolver::normal& in, const arma::Col<double>& a,
                      const arma::Col<double>& d, const arma::Col<double>* w, const double& s2,
                      const int& m, autosolver::normal& out) const;
  /// Scratch of the in-place factors (one model's factor runs at a time),
  /// sized on the first fold.
  struct factor_work {
    arma::Mat<double> rows;   ///< the model's unit rows above level 0
    arma::Col<double> eta;    ///< the linear predictor
    arma::Col<double> a;      ///< the multiplier of the quantity
    arma::Col<double> o;      ///< the rest of the mean
    arma::Col<double> y;      ///< the regressed outcome where it is gathered
    arma::Col<double> d;      ///< y - o, for a cluster-level quantity
  };
  mutable factor_work factor_scratch;
  /// The factor callables of codes 0-2, 3 and 4; `error_debug` with
  /// `refusal` for a code the overload does not serve, and for code 2 at a
  /// level other than the model's own.
  normal_factor normal_factor_of(const distribution_type& kind,
                                 const autosolver::solution& solution, const int& level,
                                 const char* refusal) const;
  normal_1D_factor normal_1D_factor_of(const distribution_type& kind,
                                       const autosolver::solution& solution,
                                       const char* refusal) const;
  inv_gamma_factor inv_gamma_factor_of(const distribution_type& kind,
                                       const char* refusal) const;

  // ---- factors with a residual variance per row --------------------------------
  // The factors of codes 0, 1 (and 2 through `row_variance_rows`) and 3 when
  // every model row i has its own residual variance s2_i (one value per row
  // of `rows`), as in the location-scale and heterogeneous-variance models.
  /// Codes 0 and 1 on the model's rows: a position j below p is a plain
  /// predictor, otherwise the variable enters computed terms through
  /// `solution`. Per row at the model's level t or below; per cluster of a
  /// higher level t, whose rows all carry the variable.
  autosolver::normal row_variance_predictor(const arma::Mat<double>& rows,
                                            const autosolver::normal& in, const unsigned& j,
                                            const autosolver::solution& solution, const int& t,
                                            const arma::Col<double>& s2) const;
  /// Per row: the quantity enters row i's mean with multiplier a_i, d_i is
  /// the rest of the outcome.
  static autosolver::normal row_variance_rows(const autosolver::normal& in,
                                              const arma::Col<double>& a,
                                              const arma::Col<double>& d,
                                              const arma::Col<double>& s2);
  /// Code 3 on the model's rows; a non-finite incoming mean or variance is flat.
  autosolver::normal_1D row_variance_param(const arma::Mat<double>& rows,
                                           const autosolver::normal_1D& in,
                                           const autosolver::solution& solution,
                                           const arma::Col<double>& s2) const;

 protected:
  /// Working quantities of one Gibbs sweep. They live with the model so that
  /// a sweep allocates nothing once the sizes are known; every draw rebuilds
  /// their values from the data it is given.
  ///
  /// The model's rows W are the data rows when `own_level` is 0, else one
  /// representative data row per unit of the model's level (`clusters.rows`),
  /// in unit order; n below is their number. `assemble_design` fills X, y, Z,
  /// idx, o and M; `start_residual` fills r, which every later phase keeps
  /// equal to y - X beta - sum_l Z_l u_l (- o until it is added back after the
  /// random-effect step, - the block's conditional part with a residual block;
  /// held coefficients are inside it during the coefficient step only).
  struct sweep_work {
    arma::Mat<double> X;                  ///< fixed design of the model's rows, n x p
    arma::Col<double> y;                  ///< (transformed) outcome of the model's rows
    arma::Col<double> r;                  ///< working residual
    std::vector<arma::Mat<double>> Z;     ///< per level: random-effect design, n x q_l
    /// Per level: the cluster of every model row (points into the sampler's tables).
    std::vector<const arma::Col<arma::uword>*> idx;
    arma::Col<double> o;                  ///< own-level phantom offset; empty when none
    std::vector<arma::Mat<double>> M;     ///< per level: phantom offsets, empty when none

    // ---- sweep phases' own scratch (coefficient, variance and summary steps) --
    arma::Mat<double> W;          ///< the model's rows gathered, only above level 0 with computed terms
    arma::Mat<double> XtX;        ///< cross-products of the drawn coefficients' columns, |F| x |F|
    arma::Mat<double> A;          ///< XtX with a coefficient prior's precision added
    arma::Col<double> Xtr;        ///< their products with the residual
    arma::Mat<double> V;          ///< the coefficients' conditional covariance
    arma::Mat<double> R;          ///< its upper Cholesky factor
    arma::Col<double> m;          ///< the coefficients' conditional mean
    arma::Col<double> z;          ///< standard normal draws of one step
    arma::Mat<double> S;          ///< sum-of-squares matrix of one level's random effects
    arma::Mat<double> draw;       ///< one Wishart draw
    arma::Col<double> x_means;    ///< column means of X
    arma::Col<double> shift;      ///< the residual block's conditional part
    arma::Mat<double> S_X;        ///< sample covariance of X (divisor n - 1)
    std::vector<arma::Col<double>> z_means;  ///< per level: column means of Z_l
    std::vector<arma::Mat<double>> S_Z;      ///< per level: sample covariance of Z_l
    /// XtX holds the cross-products of the current X: the design has not
    /// changed since they were computed, so they are reused as they are.
    bool xtx_ready = false;
    /// x_means, S_X, z_means and S_Z hold the moments of the current X and Z.
    bool moments_ready = false;
  };
  sweep_work work;

  // Phases of one sweep, in the order the draw runs them.
  /// Builds X, y, Z, idx, o and M from the model's rows of `data`.
  void assemble_design(const arma::Mat<double>& data);
  /// r = y - sum_l Z_l u_l - o - the block's part.
  void start_residual(const arma::Mat<double>& data);
  /// Coefficients from their normal full conditional under a flat prior, or
  /// with `prior_precision` > 0 under N(0, v / prior_precision I) as in
  /// `draw_coefficients_given`.
  void draw_coefficients(const double& prior_precision = 0.0);
  /// r -= X(:, held) beta(held): the held coefficients' part of the outcome.
  void subtract_held();
  /// The coefficient step from the cross-products of the drawn columns in
  /// `work.XtX` and their products with the residual in `work.Xtr`:
  /// beta_F ~ N(A^-1 Xtr, v A^-1) with A = XtX + `prior_precision` I (a
  /// N(0, v / prior_precision I) prior; 0 for a flat one), then
  /// r -= X_F beta_F. `work.XtX` keeps the plain cross-products.
  void draw_coefficients_given(const double& v, const double& prior_precision = 0.0);
  /// Random effects of every level; Metropolis for levels that other models
  /// read through data columns, which it keeps current in `data`.
  void draw_random_effects(arma::Mat<double>& data);
  /// sigma^2 from its inverse-gamma full conditional.
  void draw_residual_variance();
  /// The same given the residual sum of squares `ss` (its degrees of freedom
  /// count the rows of r). The prior kinds apply at level 0 only unless
  /// `every_level` (a latent factor's residual takes them at its own level).
  void draw_residual_variance(const double& ss, const bool& every_level = false);
  /// sigma^2 given the values of the own-level phantom variables, whose
  /// loadings and unique variance grow with sigma, from r with the offset o
  /// put back in (`w` the row weights, null: all 1; `every_level` as above);
  /// the conjugate step where no share applies. The offset, the loadings and
  /// the unique variance then follow the drawn sigma.
  void draw_residual_variance_given_phantom(const arma::Mat<double>& data, const double* w,
                                            const bool& every_level = false);
  /// Sigma_l of every level from its inverse-Wishart (or inverse-gamma) full conditional.
  void draw_level_covariances();
  /// Sigma_l of a level with one random effect given the sum of squares `s`
  /// of its effects (the degrees of freedom count its clusters).
  void draw_level_variance(const std::size_t& l, const double& s);
  /// Sigma_l of a level with several random effects given their
  /// sum-of-squares matrix in `work.S` (which the prior may change).
  void draw_level_covariance(const std::size_t& l);
  /// New values for the missing outcome values, written back into `data`.
  void impute_outcome(arma::Mat<double>& data);
  /// The same whatever the model's impute flag: `sd` holds the standard
  /// deviation of every missing row's own residual (in `missing_rows`
  /// order), or is null for the one sqrt(`residVar`()); `slice` false never
  /// chooses the elliptical slice sampler.
  void impute_outcome(arma::Mat<double>& data, const double* sd, const bool& slice);
  /// Variance decomposition and standardised coefficients of the current draw.
  void variance_summary();
  /// The same with `residual` as the residual term of the total variance.
  void variance_summary(const double& residual);

  // ---- imputation step: samplers, overlay and write-back ------------------
  /// Scratch of the imputation step, one entry per missing row of the model
  /// (k in all) unless said otherwise; sized on the first draw.
  struct impute_work {
    arma::Col<double> mu;         ///< the model's mean at the missing rows
    arma::Col<double> x;          ///< proposed values (model scale)
    arma::Col<double> nu;         ///< slice sampler: the auxiliary normal vector
    arma::Col<double> theta;      ///< slice sampler: current angle
    arma::Col<double> lower;      ///< slice sampler: lower end of the angle bracket
    arma::Col<double> upper;      ///< slice sampler: upper end of the angle bracket
    arma::Col<double> threshold;  ///< slice sampler: log-likelihood threshold
    std::vector<arma::uword> active;  ///< slice sampler: slots not yet accepted
    /// Above level 0: the data rows of missing unit i are
    /// data_rows[starts[i]] ... data_rows[starts[i + 1] - 1].
    arma::Col<arma::uword> starts;
    arma::Col<arma::uword> data_rows;
    arma::uword n_data_rows = 0;  ///< data row count the two lists were built for
    arma::Col<double> saved_outcome;  ///< outcome values under the overlay, per written data row
    arma::Col<double> saved_centred;  ///< the centred copy under the overlay
    arma::Col<double> inverted;       ///< written values on the data scale
    /// The conjugate conditional of the drawn rows, folded in place.
    autosolver::normal fold;
    /// The model rows the step draws: `missing_rows` when null (a latent
    /// column draws every unit).
    const arma::Col<unsigned long long>* rows = nullptr;
    /// The Metropolis step's record: `impute_tune` when null.
    tune_obj* record = nullptr;
    /// Without a likelihood list the samplers run against the set's
    /// likelihood at the model's level instead of drawing from the model's
    /// own distribution.
    bool against_set = false;
  };
  impute_work imputing;

  // The samplers take each missing row's residual standard deviation from
  // `sd` (k values, `missing_rows` order), or sqrt(`residVar`()) when null.
  /// The checks of the imputation step (at least one row to draw), then,
  /// when a conjugate solver serves the outcome, its draw into the working
  /// outcome: true when it drew, and the samplers are not to run.
  bool impute_conjugate(arma::Mat<double>& data);
  /// The working outcome's drawn rows written back into `data`, and the
  /// centred copy refreshed.
  void impute_write_back(arma::Mat<double>& data);
  /// Direct draw from the model's own normal distribution.
  void impute_direct(const double* sd = nullptr);
  /// Random-walk Metropolis against the likelihood list.
  void impute_metropolis(arma::Mat<double>& data, const double* sd = nullptr);
  /// Elliptical slice sampling against the likelihood list.
  void impute_slice(arma::Mat<double>& data, const double* sd = nullptr);
  /// Writes `values` (model scale, one per missing row) into the outcome
  /// column of the missing rows, or of every data row of a missing unit.
  void write_missing(arma::Mat<double>& data, const arma::Col<double>& values);
  /// Saves what the proposals overwrite: the outcome at the written rows and
  /// the centred copy that the centring link refreshes.
  void save_overlay(const arma::Mat<double>& data);
  /// Puts back what `save_overlay` saved.
  void restore_overlay(arma::Mat<double>& data) const;
  /// Refreshes the covariate model and the centred copy from `data`.
  void update_centering(arma::Mat<double>& data) const;
  /// The rows the imputation step draws (`imputing.rows`, else `missing_rows`).
  const arma::Col<unsigned long long>& drawn_rows() const {
    return imputing.rows != nullptr ? *imputing.rows : missing_rows;
  }
  /// The samplers' target at the model's level: the likelihood list, else
  /// the set's likelihood.
  arma::Col<double> dependants_logLiklihood(const arma::Mat<double>& data) const;

  // ---- random-effect step: direct and Metropolis --------------------------
  /// Scratch of the random-effect step, per level unless said otherwise;
  /// sized on the first draw.
  struct random_step_work {
    /// Per cluster j, Z_j'Z_j as column j (q_l * q_l values, column-major).
    std::vector<arma::Mat<double>> ZtZ;
    /// Per cluster j, Z_j'r_j as column j (q_l values).
    std::vector<arma::Mat<double>> Ztr;
    /// Metropolis: the proposed random effects, n_l x q_l.
    std::vector<arma::Mat<double>> proposal;
    /// Metropolis: per cluster, log-likelihood and prior difference.
    std::vector<arma::Col<double>> difference;
    // One cluster's q x q conditional; small enough to live in the object.
    arma::Mat<double> A;  ///< the conditional precision Z_j'Z_j / v + P
    arma::Mat<double> V;  ///< its inverse
    arma::Mat<double> R;  ///< upper Cholesky factor of V; of Sigma in the prior term
    arma::Col<double> b;  ///< Z_j'r_j / v + P o_j'
    arma::Col<double> m;  ///< the conditional mean
    arma::Col<double> z;  ///< standard normal draws of one cluster
    arma::Col<double> x;  ///< one centred row of random effects
  };
  random_step_work random_step;

  // ---- centred coefficient step (interweaving) -----------------------------
  // A coefficient moves with random effect a of level l when, at every row i
  // of cluster j, its predictor equals Z_l(i, a) times a cluster constant
  // c_j: the intercept with a random intercept, x's slope with a random slope
  // on x, a predictor constant within the level's clusters with its random
  // intercept. Then X beta + Z_l u_l depends on those coefficients beta_C
  // only through eta_j = u_j + A_j beta_C, and beta_C given eta, Sigma_l and
  // the rest is the regression of eta_j on A_j under the random effects'
  // prior alone: no pass over the rows, and r stays as it is.
  /// What the step of one level moves; m coefficients.
  struct centring_level {
    std::vector<arma::uword> coefficient;  ///< positions in beta
    std::vector<arma::uword> column;       ///< the random effect each moves with
    arma::Mat<double> C;                   ///< n_l x m: the cluster constants c_j
    arma::Mat<double> CC;                  ///< C'C
  };
  struct centring_work {
    std::vector<centring_level> levels;  ///< per level; valid while `ready`
    /// The levels were found from the current designs, cluster numbers and
    /// drawn coefficients.
    bool ready = false;
    arma::Mat<double> Q;  ///< the moved coefficients' precision, m x m
    arma::Mat<double> R;  ///< its upper Cholesky factor
    arma::Mat<double> T;  ///< sum_j c_j (eta_j - o_j)', m x q
    arma::Col<double> b;  ///< Q times the conditional mean
    arma::Col<double> z;  ///< standard normal draws, then the new values
    arma::Col<double> c;  ///< one candidate's cluster constants, n_l
    std::vector<unsigned char> seen;  ///< the cluster has a row with Z(i, a) != 0
  };
  centring_work centring;
  /// Finds, per level, the drawn coefficients that move with a random effect.
  void find_centring();
  /// The centred step at every level where `recentres`.
  void recentre_coefficients();
  /// Whether the centred step runs at level l: when only this model reads
  /// its random effects (named levels keep the plain steps).
  virtual bool recentres(const std::size_t& l);
  /// The centred step at level l, after its random effects are drawn given
  /// beta and before Sigma_l is drawn: beta_C from N(Q^-1 b, Q^-1) with
  /// Q = sum_j A_j' P A_j and b = sum_j A_j' P (eta_j - o_j'), then
  /// u_j = eta_j - A_j beta_C. `recentre_coefficients` must have found the
  /// levels first in this sweep.
  void recentre_level(const std::size_t& l);

  /// Per cluster of level l, Z_j'Z_j and Z_j'r_j from one pass over the rows.
  void random_cross_products(const std::size_t& l);
  /// Covariance V and its upper Cholesky factor R of cluster j's full
  /// conditional of level l given this model's data, with precision P and
  /// residual variance v; also A, its inverse's input.
  void random_conditional(const std::size_t& l, const arma::uword& j,
                          const arma::Mat<double>& P, const double& v);
  /// Level l drawn cluster by cluster from its full conditional.
  void draw_random_direct(const std::size_t& l);
  /// The same from the clusters' cross-products in `random_step.ZtZ[l]` and
  /// `random_step.Ztr[l]` (taken with the level's part in r) and residual
  /// variance v.
  void draw_random_given(const std::size_t& l, const double& v);
  /// Level l drawn by random-walk Metropolis against the likelihood of the
  /// models that read its data columns; keeps those columns current.
  void draw_random_metropolis(const std::size_t& l, arma::Mat<double>& data);
  /// The same from the clusters' cross-products in `random_step.ZtZ[l]` and
  /// residual variance v.
  void draw_random_metropolis_given(const std::size_t& l, arma::Mat<double>& data,
                                    const double& v);

  // ---- layouts and scratch of the hot loops --------------------------------
  // Caches of quantities that depend only on the level tables and the designs,
  // and buffers that spare the likelihood terms their allocations. None of
  // them changes a value: the arithmetic and its order stay those of the
  // plain loops, so the draws are bit for bit the same.

  /// The model's rows of one random-effect level as runs of equal cluster
  /// number (rows come grouped by cluster, so a run is usually a cluster).
  struct cluster_runs {
    const arma::Col<arma::uword>* index = nullptr;  ///< cluster numbers the runs were built from
    std::vector<arma::uword> begin;    ///< first row of every run, then the row count
    std::vector<arma::uword> cluster;  ///< cluster number of every run
    arma::uword top = 0;               ///< largest cluster number + 1; 0 without rows
  };
  struct hot_cache {
    std::vector<cluster_runs> runs;      ///< per level
    /// Per level: Z_j'Z_j of every cluster, laid out as `random_step.ZtZ`;
    /// valid while `ztz_ready` (the designs and cluster numbers as they were).
    std::vector<arma::Mat<double>> ztz;
    bool ztz_ready = false;
  };
  hot_cache hot;
  /// The runs of level l's cluster numbers `work.idx[l]`, rebuilt when the
  /// numbers come from another table.
  const cluster_runs& level_runs(const std::size_t& l);
  /// The runs of the cluster numbers `index` into `runs`.
  static void build_runs(const arma::Col<arma::uword>* index, cluster_runs& runs);
  /// Per-cluster sums over the rows of `runs`: `add`(i, s) adds row i's
  /// terms to s[0 .. K), and s starts from out[k][cluster] and goes back
  /// there at the end of the run. Every cluster's sums take their rows one
  /// after another in row order, as one pass over the rows would, so the
  /// result is the same to the bit; four runs of equal length and distinct
  /// clusters go side by side, so that their chains of additions overlap.
  template <unsigned K, class Add>
  static void accumulate_runs(const cluster_runs& runs, double* const (&out)[K], const Add& add) {
    const std::size_t n_runs = runs.cluster.size();
    const arma::uword* begin = runs.begin.data();
    const arma::uword* cluster = runs.cluster.data();
    const auto one_run = [&](const std::size_t& g) {
      double s[K];
      for (unsigned k = 0; k < K; ++k) s[k] = out[k][cluster[g]];
      for (arma::uword i = begin[g]; i < begin[g + 1]; ++i) add(i, s);
      for (unsigned k = 0; k < K; ++k) out[k][cluster[g]] = s[k];
    };
    std::size_t g = 0;
    for (; g + 4 <= n_runs; g += 4) {
      const arma::uword* b = begin + g;
      const arma::uword* c = cluster + g;
      const arma::uword L = b[1] - b[0];
      if (b[2] - b[1] != L || b[3] - b[2] != L || b[4] - b[3] != L || c[0] == c[1] ||
          c[0] == c[2] || c[0] == c[3] || c[1] == c[2] || c[1] == c[3] || c[2] == c[3]) {
        for (std::size_t h = g; h < g + 4; ++h) one_run(h);
        continue;
      }
      double s0[K], s1[K], s2[K], s3[K];
      for (unsigned k = 0; k < K; ++k) {
        s0[k] = out[k][c[0]];
        s1[k] = out[k][c[1]];
        s2[k] = out[k][c[2]];
        s3[k] = out[k][c[3]];
      }
      for (arma::uword t = 0; t < L; ++t) {
        add(b[0] + t, s0);
        add(b[1] + t, s1);
        add(b[2] + t, s2);
        add(b[3] + t, s3);
      }
      for (unsigned k = 0; k < K; ++k) {
        out[k][c[0]] = s0[k];
        out[k][c[1]] = s1[k];
        out[k][c[2]] = s2[k];
        out[k][c[3]] = s3[k];
      }
    }
    for (; g < n_runs; ++g) one_run(g);
  }

  /// Buffers of the imputation samplers' likelihood evaluated at a few data
  /// rows; sized on the first draw.
  struct row_likelihood_work {
    arma::Col<double> current;             ///< per missing row: before the proposal
    arma::Col<double> proposed;            ///< per evaluated row: with the proposal
    arma::Col<unsigned long long> rows;    ///< the data rows evaluated
    arma::Col<double> total;               ///< per data row, for a total
  };
  row_likelihood_work row_ll;
  /// The predictor `hold_phantom_base` keeps; empty when nothing is held.
  mutable arma::Col<double> phantom_base;
  mutable bool phantom_base_held = false;
  /// Sums over the rows of the held residual e = y - base - loading p at
  /// the loading when they were taken, so that the correlation's
  /// evaluations of one draw read no rows: the residual at another loading
  /// l is e - (l - loading) p. Taken at the first evaluation after the hold
  /// and good until a held pass of this model reads P's column: every step
  /// of P reads each held model before it moves the column.
  struct phantom_sums {
    double ee = 0.0, ep = 0.0, pp = 0.0, loading = 0.0;
    bool taken = false;
    bool spent = false;
  };
  mutable phantom_sums held_sums;
  /// The total outcome log-likelihood of the held model from `held_sums`:
  /// the sum of the held pass's values up to rounding.
  double held_total(const arma::Mat<double>& data) const;
  /// The linear predictor of a model that `predicted_by_columns` admits into
  /// `e`, from the held base when there is one.
  void predict_into(const arma::Mat<double>& data, double* e) const;
  /// Every term of `data_likelihood` is the outcome term of a plain normal
  /// model at the data rows whose value at a row reads that row alone, so the
  /// list may be evaluated at just the rows the imputation needs.
  bool data_likelihood_by_row(const arma::Mat<double>& data) const;
  /// The list's log-likelihood (level 0) at data rows `rows`[0 .. m), into
  /// `out`[0 .. m): the values of the whole column at those rows, summed in
  /// list order. Only after `data_likelihood_by_row`.
  void data_likelihood_at(const arma::Mat<double>& data,
                          const arma::Col<unsigned long long>& rows, const arma::uword& m,
                          double* out) const;
  /// A plain factor's column at the data rows, drawn against a list that
  /// holds its own outcome term (as `likelihoodFunc` gives it), through a
  /// transformation that gives back exactly what it inverts: the own term
  /// can be read from the column's values on the model's scale.
  bool own_term_from_values(const arma::Mat<double>& data) const;
  /// The list's log-likelihood at data rows `rows`[0 .. m) (every data row,
  /// or distinct rows in increasing order), bit for bit what the list gives
  /// there, with the own term taken at the model-scale `values` (per slot a,
  /// or per data row when `by_row`) about the mean `imputing.mu` (per data
  /// row) and the other terms over whole columns. Only after
  /// `own_term_from_values`.
  void list_with_own_values(const arma::Mat<double>& data,
                            const arma::Col<unsigned long long>& rows, const arma::uword& m,
                            const double* values, const bool& by_row, double* out) const;
  /// This model's own per-row outcome log-likelihood at data rows
  /// `rows`[0 .. m): written into `out` when `add` is false, else added to
  /// it. Only for a model that `row_evaluable` admits.
  void outcome_ll_at_rows(const arma::Mat<double>& data, const arma::Col<unsigned long long>& rows,
                          const arma::uword& m, double* out, const bool& add) const;
  /// A model at the data rows, alone (no residual block), without computed
  /// terms or outcome transformation, whose columns and random effects fit
  /// `data`: its per-row likelihood can be evaluated row by row.
  bool row_evaluable(const arma::Mat<double>& data) const;
  /// Whether the most-derived class is `Normal` (`Factor`): the row-wise
  /// likelihood paths and the factor's own-term reading hold for those kinds
  /// alone. Each family answers for itself, so the core names none of them.
  virtual bool plain_normal() const { return false; }
  virtual bool plain_factor() const { return false; }

  /// Steps of construction after the base; the base itself is built by the
  /// most-derived class (it is a virtual base).
  RegressionCore(const arma::Col<unsigned long long>& missing_rows,
                 const estimator::cluster& clusters, const int* priors,
                 const bool& draw_resid, const bool& has_intercept,
                 const std::vector<unsigned>& random_intercepts);
};

}  // namespace sem
}  // namespace velto

#endif
