#ifndef VELTO_SEM_MODELS_PHANTOM_HPP
#define VELTO_SEM_MODELS_PHANTOM_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/cluster.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/tune.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

/// A latent standard-normal variable P, one value per unit of its level,
/// that carries one residual correlation between two outcome models without
/// a residual block. Both models take P as an extra predictor with a loading
/// that depends on the correlation rho, which this model owns: every sweep
/// draws rho, then P given everything else, and writes P into its column of
/// the working data, where the loading models read it.
class Phantom : public virtual estimator::Outcome {
 public:
  /// The correlation rho in [-1, 1] that the phantom carries: a shared
  /// parameter drawn by a random-walk step whose normal proposal is
  /// truncated to the interval, with the Hastings correction for the
  /// truncation and a beta prior on (rho + 1) / 2. Its slots take |v| and v
  /// in turn (the first loading model the absolute value, the second the
  /// signed one), so the product of the two loadings carries the sign.
  class correlation : public estimator::constraint {
   public:
    /// Prior size h: (rho + 1) / 2 ~ Beta(h / 2, h / 2); 2 is flat.
    double beta_prior = 2.0;

    /// Not sampled, no generator, proposal variance 1.
    correlation() = default;
    /// A copy of `shared`.
    explicit correlation(const estimator::constraint& shared) : estimator::constraint(shared) {}

    /// One Metropolis step; nothing without contributions.
    void draw(const arma::Mat<double>& data) override;

    /// A sampled record over this correlation's slots and its own value (so
    /// an expression reads the signed value), without likelihood terms and
    /// with proposal variance 0.
    estimator::constraint make_constraint();

    /// `value` = v, then slots 0, 2, 4, ... take |v| and slots 1, 3, ... v.
    void write(const double& v);

    /// log Z(m): the log of the mass that a proposal N(m, s^2) keeps on [-1, 1].
    static double log_mass(const double& m, const double& s);
    /// The log prior density of rho at r.
    double log_prior(const double& r) const;
  };

  /// Log-likelihood terms of the Metropolis step, owned; null until `addLL`.
  std::unique_ptr<estimator::likelihood> likelihood_terms;
  /// Conjugate solver of P; null unless the autosolver set one.
  std::shared_ptr<autosolver::solver<autosolver::normal>> solver;
  /// The level structure of P's level.
  estimator::cluster cluster;
  /// Proposal record of the Metropolis step of P.
  tune_obj tuning{2.23606797749979, 0, 0, 0.55, 0.45, 0.5, tune_latent_alt};
  /// The correlation; assigned in place, so addresses bound to its value
  /// stay valid.
  correlation rho;
  /// The correlation is held at a value the script fixed: reported, never
  /// drawn.
  bool fixed = false;

  /// P in data column `column` at level `level` (0: the data rows), with
  /// that level's cluster view.
  Phantom(const Estimator* owner, const unsigned& column, const unsigned& level,
          const estimator::cluster& cluster);
  /// The same with the correlation built from a copy of `shared`.
  Phantom(const Estimator* owner, const unsigned& column, const unsigned& level,
          const estimator::cluster& cluster, const estimator::constraint& shared);

  /// Installs the merged constraint as the correlation, in place.
  void addRho(const estimator::constraint& shared);
  /// Holds the correlation at `value`: the slots by the slot rule, every
  /// likelihood callable called once with 0 so the loading models refresh
  /// their loadings; unsampled from then on.
  void fix(const double& value, const arma::Mat<double>& data);

  /// rho, then P (Algorithms of the class comment).
  void draw(arma::Mat<double>& data) override;
  /// rho when it is sampled or fixed, else 0.
  arma::Col<double> params() const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  /// 0 rows, 1 column.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// log N(p; 0, 1) per unit of P's level, or summed per cluster of a higher
  /// absolute `level`.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  /// The same of rows that already are one per unit.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& rows, const int& level) const;
  /// Per unit without a level above; otherwise NaN per top-level cluster.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  void addStarts(const arma::Col<double>& starts) override;
  /// Tunes the correlation's record when it is sampled and P's record
  /// unless the slice sampler draws P.
  void tune() override;
  /// P's record, then the correlation's.
  tune_results tuneResults() const override;
  /// Type 3: the correlation (`correlation::make_constraint`).
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// The phantom's own likelihood term, `logLiklihood` through a plain
  /// pointer; a named type, so the draws can recognise it.
  struct prior_term {
    const Phantom* model;
    arma::Col<double> operator()(const arma::Mat<double>& data, const int& level) const {
      return model->logLiklihood(data, level);
    }
  };
  /// A `prior_term`; the type is not read.
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  /// 1, or 0 for a fixed correlation.
  unsigned n_estimated() const override;
  /// Type 0: the prior N(0, 1) of P, the first factor of P's solver.
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  void addMulti(std::shared_ptr<Multi> block) override;
  void addTransform(const evaluate::pair& transform) override;
  void setCentering(estimator::covariate_link* link) override;
  /// Takes ownership of the list; the type is not read.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;

  /// The prior factor of P at the units of `data`: mean 0, variance 1.
  autosolver::normal distribution(const arma::Mat<double>& data, const autosolver::normal& in,
                                  const int& indicator, const int& level) const;
  autosolver::normal _distribution(const arma::Mat<double>& rows, const autosolver::normal& in,
                                   const int& indicator, const int& level) const;

  /// The number of values of P.
  arma::uword n_units() const;
  /// One model's `logLiklihood`(data, 0) at data rows rows[0 .. m), written
  /// into `out` (added to it with `add`), where its value at a row reads that
  /// row alone: a phantom of the data rows, or a normal model that holds its
  /// predictor less a phantom's term. False, with nothing written, for any
  /// other model; with a null `out` only the answer.
  static bool rows_logLiklihood(const estimator::Outcome& model, const arma::Mat<double>& data,
                                const arma::uword* rows, const arma::uword& m, double* out,
                                const bool& add);

  /// log N(p; 0, 1).
  static double log_density(const double& p) {
    return -0.5 * p * p - 0.91893853320467274178;  // log sqrt(2 pi)
  }

 private:
  /// Buffers of the draws of P, one entry per unit; sized on the first draw.
  struct draw_work {
    arma::Col<double> x;          ///< current values
    arma::Col<double> proposal;   ///< proposed values
    arma::Col<double> current;    ///< Metropolis: likelihood at x
    arma::Col<double> uniform;    ///< Metropolis: the uniforms of the decisions
    std::vector<arma::uword> active;  ///< slice sampler: positions not yet accepted
    arma::Col<double> proposed;   ///< Metropolis: likelihood at the proposal
    arma::Col<double> eta;        ///< a loading model's linear predictor
    std::vector<const RegressionCore*> held;  ///< loading models holding their base
    std::vector<arma::uword> all;  ///< slice sampler: every position, in order
    /// Metropolis: the terms of `likelihood_terms` as functions of P's value
    /// at a row, in list order; no function for P's own prior.
    struct row_term {
      bool prior;
      RegressionCore::held_row_ll ll;
    };
    std::vector<row_term> terms;
  };
  draw_work work;
  /// The slice sampler's state through a draw, sized on the first one.
  struct slice_work {
    struct unit {
      double u;             ///< the threshold's uniform: log y = log u + base
      double base;          ///< the target at x
      double x;             ///< the current value
      double nu;            ///< the auxiliary normal value
      double theta;         ///< the angle of the proposal
      double lower, upper;  ///< the bracket of the angle
    };
    /// The units not yet accepted, in their order, moved forward as others
    /// are accepted, so a round reads them in sequence; every unit in its
    /// place when each round tests them all.
    std::vector<unit> units;
    /// Of the units a round tests, in their order: the targets at their
    /// proposals, the angles and their sines and cosines.
    arma::Col<double> target, angle, sine, cosine;
    arma::Col<double> column;  ///< the set's target at every unit
    /// A model of the set as a function of the data at a row: a held
    /// loading model's term, or the prior of a phantom's column.
    struct row_term {
      RegressionCore::held_row_ll held;
      const double* prior = nullptr;  ///< the phantom's column
    };
    /// The set's models so, in its order; empty where it or one of them
    /// cannot be read so.
    std::vector<row_term> terms;
    std::vector<const estimator::Outcome*> models;
  };
  slice_work slice;
  /// `slice.terms` for the current data; false, and none, where the set
  /// does not list its models or one is neither a held loading model nor a
  /// phantom of the data rows.
  bool slice_row_terms(const arma::Mat<double>& data);

  /// The values of P, one per unit, into `x`.
  void read_values(const arma::Mat<double>& data, arma::Col<double>& x) const;
  /// Writes one value per unit into P's column of every data row.
  void write_values(arma::Mat<double>& data, const arma::Col<double>& x) const;
  /// Writes the values of the listed units only.
  void write_units(arma::Mat<double>& data, const arma::Col<double>& x,
                   const std::vector<arma::uword>& units) const;
  /// The log-likelihood the slice sampler targets at the current data: the
  /// set's at P's level less P's own prior.
  void slice_target(const arma::Mat<double>& data, arma::Col<double>& out) const;
  /// The Metropolis step's target at the current data, into `out`.
  void metropolis_target(const arma::Mat<double>& data, arma::Col<double>& out);
  /// Every term of `likelihood_terms` is this phantom's own or the outcome
  /// term of a plain normal model that writes it in place, so the list can
  /// be summed into a kept column.
  bool terms_in_place(const arma::Mat<double>& data) const;
  /// `work.terms` from `likelihood_terms` when every term is this phantom's
  /// own or that of a loading model holding its base, so the Metropolis step
  /// weighs each proposal by the terms' changes at its row; false otherwise.
  bool row_terms(const arma::Mat<double>& data);
  /// The slice sampler's target at `work.active`, the set's values at those
  /// rows less P's prior, into target[0 .. m) in their order, when the set
  /// gives its values row by row (P at the data rows); false otherwise.
  bool slice_target_at(const arma::Mat<double>& data, arma::Col<double>& target);
  /// The loading models of `likelihood_terms` keep their predictors less
  /// P's term for the passes of one draw; released before anything else
  /// moves.
  void hold_bases(const arma::Mat<double>& data);
  void release_bases();
  void draw_slice(arma::Mat<double>& data);
  void draw_metropolis(arma::Mat<double>& data);
  /// The Metropolis step on `work.terms`, block by block over the rows.
  void draw_metropolis_rows(arma::Mat<double>& data);
  /// The rows of every unit of P above the data rows, in unit order.
  struct unit_rows {
    std::vector<arma::uword> starts;  ///< unit k: rows[starts[k]] ... rows[starts[k+1]-1]
    std::vector<arma::uword> rows;
    arma::uword n_data_rows = 0;
  };
  mutable unit_rows layout;
  const unit_rows& rows_of_units(const arma::uword& n_rows) const;
};

}  // namespace sem
}  // namespace velto

#endif
