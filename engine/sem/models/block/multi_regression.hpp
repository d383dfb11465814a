#ifndef VELTO_SEM_MODELS_MULTI_REGRESSION_HPP
#define VELTO_SEM_MODELS_MULTI_REGRESSION_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace sem {

/// A multivariate normal regression of p outcome columns on one set of q
/// predictor terms: y_i = x_i B + e_i, e_i ~ N(0, sigma), one row per unit of
/// the model's level (the working rows). Coefficients come from their
/// matrix-normal conditional under a flat prior, sigma from its
/// inverse-Wishart conditional, then each outcome's drawn units from its
/// conjugate conditional or by random-walk Metropolis on the set's
/// likelihood. The continuous and the latent class differ only in which
/// units they draw, their tuning records and some message texts.
///
/// Notation: rows = the working rows of a data matrix (the matrix itself at
/// the observation level, else each unit's representative row); X = the
/// predictor columns of rows followed by the computed terms; Y = the outcome
/// columns of rows.
class MultiRegression : public virtual estimator::Outcome {
 public:
  using normal_solver = autosolver::solver<autosolver::normal>;

  estimator::cluster cluster;
  /// Per outcome, the working rows (units) whose value the model draws,
  /// ascending.
  std::vector<estimator::index_column> drawn_units;
  arma::Mat<double> coefficients;  ///< B, q x p: row per predictor term, column per outcome
  arma::Mat<double> sigma;         ///< the residual covariance, p x p
  std::int32_t n_parameters = 0;
  arma::Mat<double> prior_scale;   ///< identity under prior code 1, else zeros
  /// The log-likelihood terms of the models that use the outcomes.
  std::unique_ptr<estimator::likelihood> likelihood_terms;
  /// Per outcome, its conjugate conditional; empty where none is built.
  std::vector<std::shared_ptr<normal_solver>> solvers;
  std::uint32_t solver_count = 0;  ///< `addDist` calls so far: the next call's outcome
  bool draw_resid = true;
  std::int32_t prior_code = 0;
  bool has_intercept = false;      ///< stored, not read
  /// Per outcome, the record of its Metropolis step.
  std::vector<tune_obj> tuners;

  // ---- the sampling step ------------------------------------------------------
  /// Coefficients, covariance, then every outcome's drawn units.
  void draw(arma::Mat<double>& data) override;
  /// B from its matrix-normal conditional given sigma, then sigma from its
  /// inverse-Wishart conditional given B.
  void draw_parameters(const arma::Mat<double>& data);
  /// New values of every outcome's drawn units, B and sigma held.
  void draw_outcomes(arma::Mat<double>& data);

  // ---- parameters and records ----------------------------------------------------
  /// The variances, the upper covariances row by row, B column by column.
  arma::Col<double> params() const override;
  /// The diagonal of `cov2cor`(sigma), which holds the standard deviations,
  /// then the correlations of the upper triangle row by row; `data` is not
  /// read.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  unsigned n_estimated() const override;
  /// The lower triangle of sigma row by row, then B column by column;
  /// `error_debug` for another length.
  void addStarts(const arma::Col<double>& starts) override;
  const arma::Mat<double>* betas() const override;
  void tune() override;
  tune_results tuneResults() const override;
  /// Does nothing: the model draws every coefficient itself.
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;

  // ---- likelihoods and values ------------------------------------------------------
  /// Per working row at the model's level, or summed per cluster above it.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// The conditional likelihood without a higher level; NaN per top-level
  /// cluster with one.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// Log densities of the rows of M as given, per row or summed per cluster.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& rows, const int& level) const;
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  /// Takes ownership of the data list; the random-effect list is refused.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  /// X(M) B, one row per row of M.
  arma::Mat<double> compute_predicted(const arma::Mat<double>& rows) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& rows) const override;
  /// Y(M).
  arma::Mat<double> compute_latent(const arma::Mat<double>& rows) const;
  /// The compute_ forms on the working rows, one row per data row.
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;

  // ---- conjugate factors -------------------------------------------------------------
  /// Called once per outcome in outcome order: a set handle becomes the
  /// outcome's solver behind the model's own conditional.
  void addDist(std::shared_ptr<normal_solver> solver, const distribution_type& kind) override;
  /// The factor of a variable that is a plain predictor (type 0) or enters
  /// the computed terms (type 1), per row or per cluster of level `level`.
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  autosolver::normal dist_self(const arma::Mat<double>& data, const autosolver::normal& in,
                               const arma::uword& k) const;
  autosolver::normal distribution(const arma::Mat<double>& data, const autosolver::normal& in,
                                  const arma::uword& j, const int& level) const;
  autosolver::normal dist_compute(const arma::Mat<double>& data, const autosolver::normal& in,
                                  const autosolver::solution& solution, const int& level) const;
  /// Outcome k given the other outcomes; starts a fold.
  autosolver::normal _dist_self(const arma::Mat<double>& rows, const autosolver::normal& in,
                                const arma::uword& k) const;
  /// Predictor j's conditional times this regression's likelihood of it.
  autosolver::normal _dist_fixed(const arma::Mat<double>& rows, const autosolver::normal& in,
                                 const arma::uword& j, const int& level) const;
  /// The same for a variable inside the computed terms.
  autosolver::normal _dist_compute(const arma::Mat<double>& rows, const autosolver::normal& in,
                                   const autosolver::solution& solution, const int& level) const;

  // ---- refusals --------------------------------------------------------------------------
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  void addTransform(const evaluate::pair& transform) override;
  void setCentering(estimator::covariate_link* link) override;
  void addMulti(std::shared_ptr<Multi> block) override;

  /// The working rows of `data`: `data` itself at the observation level,
  /// else a copy of each unit's representative row in `buffer`.
  const arma::Mat<double>& working_rows(const arma::Mat<double>& data,
                                        arma::Mat<double>& buffer) const;

 protected:
  /// The set's likelihood, without a list of the models that use the
  /// outcomes, changes with them only through this model's own term: true
  /// for observed outcomes, false for factors, whose indicators' models
  /// weigh their draws.
  bool own_terms_suffice = false;

  /// After the `Outcome` base: the cluster view, the prior codes (the first
  /// is read), the record each outcome's Metropolis step starts from, the
  /// class name and the word of the messages ("MultiNormal", "normal").
  /// `error` for random-effect levels and for too few units for sigma.
  MultiRegression(const estimator::cluster& cluster, const int* priors, const bool& draw_resid,
                  const bool& has_intercept, const tune_obj& record, std::string name,
                  std::string word);

 private:
  const std::string name;
  const std::string word;

  /// X of `rows` into `X`, resized only when its size differs.
  void fill_design(const arma::Mat<double>& rows, arma::Mat<double>& X) const;
  void fill_outcomes(const arma::Mat<double>& rows, arma::Mat<double>& Y) const;
  /// Per working row, to one row per data row.
  arma::Mat<double> expand(const arma::Mat<double>& values, const arma::uword& n_rows) const;
  /// The summed log-likelihood columns of the models that use the outcomes.
  arma::Col<double> set_logLiklihood(const arma::Mat<double>& data) const;
  /// Without a list of the models that use the outcomes, no other model at
  /// this level or below reads them, so (with `own_terms_suffice`) a change
  /// of an outcome cell alters the set's likelihood only through this
  /// model's own term of its unit: the Metropolis steps may weigh just the
  /// drawn units' own terms.
  bool own_terms_by_unit() const;
  /// The lower Cholesky factor of sigma, its inverse W and the constant of
  /// the log density into `columns`.
  void likelihood_factor() const;
  /// The precision P = sigma^-1 and C = B P into `work`, after
  /// `likelihood_factor`.
  void unit_conditionals();
  /// One Metropolis step for outcome k at each drawn unit, accepted on the
  /// change of the unit's own term, from P and C of `unit_conditionals` and
  /// the column pointers of `point_columns`(data); accepted values are
  /// written to every data row of the unit. The normals of all units, then
  /// their uniforms, as the whole-likelihood step draws them. Returns the
  /// number accepted.
  std::uint64_t metropolis_by_unit(arma::Mat<double>& data, const arma::uword& k,
                                   const estimator::index_column& units, const double& scale);
  /// The Metropolis decision on a log-likelihood rise, one uniform drawn.
  bool accept(const double& rise);
  /// The data rows of every unit, grouped by unit, built once per data size.
  void map_units(const arma::uword& n_rows);
  /// Writes `value` to every data row of working row `unit` in `column`.
  void write_unit(arma::Mat<double>& data, const arma::uword& column, const arma::uword& unit,
                  const double& value) const;
  double unit_value(const arma::Mat<double>& data, const arma::uword& column,
                    const arma::uword& unit) const;

  /// The columns of X and Y in `rows`: pointers into `rows`, the computed
  /// terms evaluated into `columns.computed`.
  void point_columns(const arma::Mat<double>& rows) const;
  /// The residuals of rows [start, start + len) into the columns of
  /// `columns.chunk`, from the pointers of `point_columns`.
  void chunk_residuals(const arma::uword& start, const arma::uword& len) const;

  // Buffers of the step, sized at their first use; the model belongs to one
  // chain's thread.
  struct draw_work {
    arma::Mat<double> rows, XtX, A, XtY, L, R, Z, LZ, S;
    autosolver::normal fold;
    arma::Col<double> values, current, proposed, steps, uniforms, rise;
    arma::Col<arma::uword> drawn_rows;  ///< the working rows of the drawn units above the data rows
    arma::Mat<double> precision, shifts;  ///< P = sigma^-1 and C = B P
    /// Units to data rows: unit u's rows are rows[starts[u]] ... rows[starts[u + 1] - 1].
    arma::Col<arma::uword> unit_starts, unit_rows;
    arma::uword mapped_for = 0;
  } work;
  /// Column pointers and the block of residuals the passes over the rows
  /// use; also from the likelihoods, which are const.
  struct column_work {
    std::vector<const double*> x, y;
    arma::Mat<double> computed;  ///< the computed terms of the rows
    arma::Mat<double> chunk;     ///< residuals of one block of rows, one column per outcome
    arma::Mat<double> rows;      ///< the working rows of a likelihood
    arma::Mat<double> W;         ///< inverse of the lower Cholesky factor of sigma
    arma::Mat<double> L;         ///< the lower Cholesky factor of sigma
    double constant = 0.0;       ///< -p log(2 pi)/2 - log det L
  };
  mutable column_work columns;
};

}  // namespace sem
}  // namespace velto

#endif
