#ifndef VELTO_SEM_MODELS_ORD_COMPONENT_HPP
#define VELTO_SEM_MODELS_ORD_COMPONENT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace sem {

/// The own level of an ordinal covariate model: a probit regression whose
/// scores are the units' latent values (residual variance 1), cut into the
/// observed categories by thresholds t_0 = 0 < t_1 < ... < t_{K-1}. Category j
/// holds the latent interval (t_{j-1}, t_j].
class OrdComponent : public virtual Component {
 public:
  /// Prior variance of every coefficient; run-wide, set with the other
  /// categorical priors.
  static double gammaPrior;

  /// Per unit: the observed category value, or the imputed one at
  /// `missing_rows`.
  arma::Col<double> observed;
  /// The distinct observed category values, ascending (Q of them).
  arma::Col<double> categories;
  arma::Col<arma::uword> missing_rows;
  /// K = Q - 1 thresholds on the latent scale; the first is 0 and fixed.
  arma::Col<double> threshold_values;
  /// The record of the threshold move's scale.
  tune_obj tuning;
  /// The threshold move, the latent values integrated out; its curvature is
  /// retaken after each tuning.
  threshold_move::Langevin langevin;
  /// Per category: the units observed in it at construction.
  std::vector<arma::Col<arma::uword>> category_rows;

  /// `values`: the category value of every unit (ignored at `missing`).
  /// Starts the thresholds at the observed cumulative shares, draws the first
  /// latent values and gives the missing units the category of a common
  /// start value. `error_debug` with fewer than two observed categories.
  OrdComponent(const arma::Mat<double>& values, std::shared_ptr<Random> random, const int& p,
               const arma::Col<arma::uword>& missing);

  arma::Mat<double> data() const override;
  /// Coefficients from their normal full conditional under the prior
  /// N(0, gammaPrior) on each; the variance stays 1.
  void draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) override;
  /// With two or more thresholds, one threshold move (units counted in their
  /// current categories); then the observed units' latent values from their
  /// intervals, every call.
  void drawLatent(const arma::Mat<double>& means) override;
  /// With two or more thresholds, one Langevin move given the latent
  /// `means` (units counted in their current categories, latent values
  /// integrated out); with `shifted`, of the thresholds and a shift d of
  /// every mean, whose coefficient (now `coefficient`) has the prior N(0,
  /// 1 / `precision`), `reader` weighing what else reads them; `steps`
  /// steps in a row, each counted in `tuning`. Returns d (0 when nothing
  /// moved); the caller moves what rides with the means. The latent values
  /// are then stale: `drawLatentValues` follows.
  double moveThresholds(const arma::Mat<double>& means, const bool& shifted,
                        const double& coefficient, const double& precision,
                        threshold_move::Reader* reader, const int& steps);
  /// The latent values given `means` (one per unit): observed units in their
  /// categories, imputed units in their current ones.
  void drawLatentValues(const arma::Mat<double>& means);
  arma::Mat<double> thresholds() const override { return threshold_values; }
  /// The category of each latent value (NaN for NaN).
  arma::Mat<double> categorize(const arma::Mat<double>& latent) const override;
  tune_results tuneResults() const override { return tune_results{tuning}; }
  void tune() override;
  void setScore(const arma::Mat<double>& values) override;
  void setScore(const arma::Mat<double>& values, const arma::Col<arma::uword>& rows) override;
  /// The expected category value of a latent value distributed N(mean,
  /// variance).
  double pnorm(const double& mean, const double& variance) const override;
  arma::Col<double> pnorm(arma::Col<double> means, const double& variance) const override;
  unsigned n_estimated() const override;

  /// The category value of one latent value (NaN for NaN).
  double category_of(const double& x) const;

  /// Thresholds drawn elsewhere (by the ordinal outcome model of the same
  /// variable). `error_debug` for a different number of them.
  void setThresholds(const arma::Mat<double>& values);

  /// `v` with each element replaced by a draw truncated to (lower, upper]
  /// around it.
  arma::Col<double> drawMid(arma::Col<double> v, const double& lower, const double& upper) const;
  /// `v` with each element replaced by a draw below (`below`) or above
  /// `bound` around it.
  arma::Col<double> drawTail(arma::Col<double> v, const double& bound, const bool& below) const;

 private:
  /// The index of a category value in `categories`; 0 for a value that is in
  /// none (such a unit adds nothing to the threshold move).
  arma::uword category_index(const double& value) const;
  /// The index of the interval that holds x: 0 ... K, K + 1 for NaN.
  arma::uword interval_of(const double& x) const;
  /// Unit i takes latent value x and its category.
  void assign(const arma::uword& i, const double& x);
  /// The latent step given `mean`: observed units in their categories,
  /// imputed units in their current ones.
  void drawObservedLatent(const double* mean);
  /// A draw from N(mean, residual_variance) truncated to interval j.
  double draw_in_interval(const arma::uword& j, const double& mean) const;

  /// Scratch of the threshold move: each unit's current category index and
  /// the proposal.
  arma::Col<arma::uword> current_category;
  arma::Col<double> proposal;
};

}  // namespace sem
}  // namespace velto

#endif
