#ifndef VELTO_MANIFEST_ORD_VAR_HPP
#define VELTO_MANIFEST_ORD_VAR_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "manifest/latent_regression.hpp"
#include "manifest/var.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace manifest {

/// The imputation model of one incomplete ordinal variable at one level: a
/// cumulative probit whose latent value has the regression of a continuous
/// variable of the level as mean and variance 1. Threshold 0 is fixed at 0
/// (the intercept carries the location); the others move by Langevin steps
/// together with the intercept, the latent values integrated out. Two exact
/// group draws follow the latent values: one rescales the model, one trades
/// the intercept and the slopes of cluster-level columns against the random
/// intercepts. Imputations are category values.
class OrdVar : public virtual Var {
 public:
  /// The latent values of the records of one ordinal variable, drawn inside
  /// their categories' intervals; those of missing records without bounds.
  class Latent {
   public:
    /// Rows whose value was missing; `impute` writes exactly these, in order.
    arma::Col<uword> missRows;
    /// Per category, the rows holding it exactly; fixed at construction.
    std::vector<arma::Col<uword>> catRows;
    /// The chain's generator; not owned.
    Random* generator = nullptr;
    /// One latent value per row of the value column; 0 at construction.
    arma::Col<double> values;

    /// `y`: one value per row, NaN where missing; `categories` ascending.
    Latent(arma::Col<double> y, arma::Col<uword> missing, Random* rng,
           arma::Col<double> categories);

    /// Redraws every row of an observed category given `means` (one per row)
    /// and `thresholds` (K - 1): the first category, the last, then the
    /// middle ones ascending.
    void draw(const arma::Col<double>& means, const arma::Col<double>& thresholds);
    /// Each element replaced by a draw of N(element, 1) on the `below` (or
    /// upper) side of `bound`.
    arma::Mat<double> drawTail(arma::Mat<double> means, double bound, bool below);
    /// Each element replaced by a draw of N(element, 1) within (lower, upper).
    arma::Mat<double> drawMid(arma::Mat<double> means, double lower, double upper);
    /// The missing rows' latent values: `means` (one per missing row) plus
    /// standard normal noise.
    void impute(const arma::Col<double>& means);
    arma::Col<double>& ref() { return values; }
  };

  /// Under MICE, per category the positions within `obsRows` holding it.
  std::vector<arma::Col<uword>> miceCatRows;
  /// Code of a row whose current value is no category: it stays out of the
  /// threshold target.
  static constexpr uword none = static_cast<uword>(-1);
  /// Joint Langevin steps of the intercept and the thresholds per pass.
  static constexpr int stepsPerPass = 2;
  /// The joint move; its step size (`tuning.multiplier`) and its
  /// preconditioner change only at the chain's tuning points
  /// (`adaptThresholds`), the latter taken where the next move starts.
  sem::threshold_move::Langevin langevin;
  /// The move's step size and its accepted and proposed steps since the
  /// step size last changed.
  sem::tune_obj tuning;
  /// The K observed values, ascending.
  arma::Col<double> categories;
  /// The K - 1 thresholds, ascending; the first is 0.
  arma::Col<double> thresholds;
  Latent latentData;

  OrdVar(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
         arma::Col<uword> observed, arma::Col<int> columns,
         std::vector<arma::Col<uword>> randomCols, bool hev);
  OrdVar(const OrdVar&) = default;
  OrdVar(OrdVar&&) = default;
  ~OrdVar() override = default;

  /// Random-intercept variances, 1.0, the coefficients, the thresholds.
  arma::Mat<double> getParam() const override;
  int getTCount() const override { return static_cast<int>(thresholds.n_elem); }
  /// At a tuning point: the step size from the acceptance rate since it last
  /// changed; the preconditioner retaken from the move's target where the
  /// next move starts.
  void adaptThresholds();

  /// Thresholds, latent values, imputations, coefficients, random intercepts
  /// and their precisions; imputed categories go into `D`.
  void oneRep(arma::Mat<double>& D, Level& level);
  /// New categories of the missing rows from their latent means (Gibbs).
  arma::Mat<double> impute(const arma::Col<double>& means);
  /// Adds cluster-mean predictors with zero coefficients.
  void updateBs(arma::Col<uword> columns);

  /// Indices of the elements of `x` with a < x < b, ascending; never NaN.
  static arma::Col<arma::uword> between(const arma::Mat<double>& x, double a, double b);
  static double phi(const double& x);
  static arma::Mat<double> phi(const arma::Mat<double>& x);

 private:
  /// The category value of latent value z: strict comparisons, so a value
  /// on a threshold gives 0.
  double categoryOf(const double& z) const;
  /// Each model row's category index in `codes` (`none` where its current
  /// value is no category).
  void findCategories(const arma::Mat<double>& D);
  /// `stepsPerPass` Langevin steps of the intercept and the thresholds given
  /// the rest of `mu`, over the rows that hold a category; `mu` and `reg.xb`
  /// follow the intercept.
  void moveThresholds(const arma::Mat<double>& D);
  /// Whether the intercept can trade places with the random intercepts: its
  /// column holds ones at every model row, and at each level above the
  /// clusters cover every model row and all enter the precision draws.
  bool translatable() const;
  /// Per level above, the exact draw along b_W + d, u_j - w_j'd (every mean
  /// kept), W the intercept and the columns constant within each cluster of
  /// the level (w_j their values in cluster j): d ~ N((W'W)^-1 W'u,
  /// (W'W)^-1 / precision) under the flat prior on the coefficients. Without
  /// it those coefficients and the random intercepts cross their ridge only
  /// as fast as each is redrawn given the other; an uncentred cluster-level
  /// predictor makes it long.
  void translateIntercepts();
  /// The lower Cholesky factor of the q x q matrix `A` (column-major, lower
  /// triangle read) in place; false where it is not positive definite.
  static bool choleskyInPlace(double* A, const uword& q);
  /// The exact draw along the scalings g of (latent values, coefficients,
  /// thresholds, random intercepts), which keep every category: g^2 ~
  /// Gamma(D / 2, rate S / 2) with D their free elements and S the latent
  /// residuals' and intercepts' weighted sum of squares. It moves the scale
  /// that the latent values otherwise hold in place.
  void rescale();
  /// -1 until the first pass checks `translatable`, then 0 or 1.
  int translation = -1;
  LatentRegression reg;
  arma::Col<double> e;
  arma::Col<double> mu;
  arma::Col<uword> codes;
  /// The rows that hold a category, packed for the move's target: their
  /// codes, latent means and intercept column. Sized once; a pass fills
  /// their leading part.
  arma::Col<uword> unitCodes;
  arma::Col<double> unitMeans, unitColumn;
  arma::Col<double> misMeans;
  /// Scratch of `translateIntercepts`, sized to the coefficients once.
  arma::Col<uword> shiftCols;
  arma::Col<double> shiftA, shiftB, shiftD;
};

}  // namespace manifest
}  // namespace velto

#endif
