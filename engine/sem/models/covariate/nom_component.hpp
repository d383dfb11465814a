#ifndef VELTO_SEM_MODELS_NOM_COMPONENT_HPP
#define VELTO_SEM_MODELS_NOM_COMPONENT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace sem {

/// The own level of a nominal covariate: a multinomial probit. Every unit
/// carries K latent values (one per category but the reference) with a fixed
/// covariance, 1 on the diagonal and 0.5 elsewhere, which sets their scale;
/// the unit is in the reference category when no latent value is positive,
/// otherwise in the category of the largest one (the first of a tie). The
/// scores are the latent values; `residual_variance` is 1 and plays no part.
class NomComponent : public virtual Component {
 public:
  /// Prior variance of every coefficient; run-wide, read only here.
  static double gammaPrior;

  /// Entry m: the index m alone.
  std::vector<arma::Col<arma::uword>> unit_index;
  /// Entry m: the indices 0 .. K - 1 but m, ascending.
  std::vector<arma::Col<arma::uword>> other_index;
  /// Per entry of `observed_rows`: the index of its category's dummy column,
  /// -1 for the reference.
  arma::Col<int> category;
  /// Units x K: observed units as in the data, missing ones from their
  /// latest latent values.
  arma::Mat<double> dummy_codes;
  arma::Col<arma::uword> missing_rows;
  /// The units not missing, ascending.
  arma::Col<arma::uword> observed_rows;
  /// The fixed latent covariance and its upper Cholesky factor.
  arma::Mat<double> covariance;
  arma::Mat<double> covariance_chol;
  /// Per dimension: its standard deviation given the others.
  std::vector<double> conditional_sd;
  /// K - 1 weights of one dimension on the others, each 1/K.
  arma::Col<double> conditional_coef;
  /// Matrix-normal prior of the coefficients (empty without predictors).
  arma::Mat<double> prior_mean;
  arma::Mat<double> prior_precision;

  /// `data`: the level's dummy codes (K columns), `missing_rows` the units
  /// to impute (their codes are not read). Draws the starting latent values
  /// around zero means.
  NomComponent(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
               const arma::Col<arma::uword>& missing_rows);

  arma::Mat<double> data() const override;
  /// Conjugate matrix-normal coefficients: row covariance
  /// (X'X + I / gammaPrior)^-1, column covariance the latent one. Nothing
  /// without predictors.
  void draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) override;
  /// One Gibbs pass over the dimensions of the observed units' latent values
  /// given their means (one row per unit).
  void drawLatent(const arma::Mat<double>& means) override;
  /// The dummy codes that rows of latent values imply.
  arma::Mat<double> categorize(const arma::Mat<double>& latent) const override;
  /// Refused: the latent values of this level are written by rows only.
  void setScore(const arma::Mat<double>& values) override;
  /// Writes the latent values of `rows` and recodes the missing units.
  void setScore(const arma::Mat<double>& values, const arma::Col<arma::uword>& rows) override;
  arma::Mat<double> SigmaE() const override;
  /// The coefficients; the latent covariance is fixed.
  unsigned n_estimated() const override;
  ~NomComponent() override;

  /// Truncated draws of dimension m of every observed unit: above the
  /// largest of its other dimensions (and 0) for its own category, below it
  /// otherwise. `means` holds the conditional means on entry and the draws
  /// on return.
  void completeLatentDraws(arma::Col<double>& means, const double& sd, const arma::uword& m);

 private:
  /// Recodes row `unit` of `dummy_codes` from its latent values.
  void recode(const arma::uword& unit);
  /// Scratch, sized at construction.
  arma::Col<double> latent_mean;  ///< per observed unit
  arma::Mat<double> L;            ///< lower Cholesky factor of the row covariance
  arma::Mat<double> Z;            ///< standard normal draws, p x K
  arma::Mat<double> LZ;
};

}  // namespace sem
}  // namespace velto

#endif
