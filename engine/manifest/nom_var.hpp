#ifndef VELTO_MANIFEST_NOM_VAR_HPP
#define VELTO_MANIFEST_NOM_VAR_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "manifest/data_u.hpp"
#include "manifest/latent_regression.hpp"
#include "manifest/var.hpp"

namespace velto {
namespace manifest {

/// The imputation model of one incomplete nominal variable at one level: a
/// multinomial probit over its D dummy columns. Each latent difference has
/// the regression of a continuous variable of the level as mean, with its
/// own coefficients, random intercepts and their precisions; the identity
/// residual covariance fixes the scale. Imputations are dummy codes.
class NomVar : public virtual Var {
 public:
  /// The D latent differences of every record of one nominal variable (each
  /// category's utility less the reference's), drawn to agree with the
  /// record's category; those of missing records without bounds.
  class NLatent {
   public:
    /// Rows whose codes were missing; `impute` writes exactly these.
    arma::Col<uword> missRows;
    /// Element 0: the reference rows; element c: the rows of dummy column c.
    std::vector<arma::Col<uword>> catRows;
    /// The chain's generator; not owned.
    Random* generator = nullptr;
    /// n x D; zero at construction.
    arma::Mat<double> diffs;

    /// `dummies`: n x D codes 0, 1 or NaN.
    NLatent(arma::Mat<double> dummies, arma::Col<uword> missing, Random* rng);

    /// One sweep over the rows of every observed category given `means` (n x D).
    void draw(const arma::Mat<double>& means);
    /// The block `latent` after one sweep of each row; `category` is the
    /// zero-based component that must be largest and positive, -1 for the reference.
    arma::Mat<double> trDraw(arma::Mat<double> means, arma::Mat<double> latent, int category);
    arma::Mat<double> sample_mnp(arma::Mat<double> mean, arma::Mat<double> latent, int category);
    /// The missing rows' latent rows: `means` (one row per missing row) plus
    /// standard normal noise, filled column after column.
    void impute(const arma::Mat<double>& means);
    arma::Mat<double>& ref() { return diffs; }

   private:
    /// Row `lr` of `latent` swept component by component, each drawn on its
    /// side of the largest of 0 and the others, with means row `mr` of `means`.
    void sweep(const arma::Mat<double>& means, const uword& mr, arma::Mat<double>& latent,
               const uword& lr, const int& category);
  };

  /// p x D: column j holds the coefficients of latent dimension j. The Var
  /// part's `beta` keeps p zeros, so that its row count is the coefficients'.
  arma::Mat<double> dimBeta;
  /// Per dimension, per level above (nearest first): the random intercepts.
  std::vector<std::vector<DataU>> dimRanEffects;
  /// Per dimension, per level above: their precision (1 x 1).
  std::vector<std::vector<arma::Mat<double>>> dimRanPrec;
  NLatent nomLatent;

  NomVar(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
         arma::Col<uword> observed, arma::Col<int> columns,
         std::vector<arma::Col<uword>> randomCols, bool hev);
  NomVar(const NomVar&) = default;
  NomVar(NomVar&&) = default;
  ~NomVar() override = default;

  /// D x `nParams`.
  int getParamCount() const override;
  /// Per dimension: random-intercept variances, 1.0, the coefficients.
  arma::Mat<double> getParam() const override;

  /// Adds cluster-mean predictors with zero coefficients in every dimension.
  void updateBs(arma::Col<uword> columns);
  /// Latent rows, imputations, then dimension after dimension its
  /// coefficients, random intercepts and precisions; dummy codes go into `D`.
  void oneRep(arma::Mat<double>& D, Level& level);
  /// New dummy codes of the missing rows from their latent means (Gibbs).
  arma::Mat<double> impute(const arma::Mat<double>& means);

  /// The category code of every latent row: 0 the reference, c dummy column c.
  static arma::Col<arma::uword> nomMax(arma::Mat<double> latent);

 private:
  void sizeBuffers();
  LatentRegression reg;
  arma::Col<double> e;
  /// Writes the dummy codes of the missing rows' latent rows `misLatent` into `D`.
  void writeCodes(arma::Mat<double>& D);
  arma::Mat<double> means;
  arma::Mat<double> misMeans;
  arma::Mat<double> misLatent;
  arma::Mat<double> misCodes;
  arma::Col<double> misColumn;
};

}  // namespace manifest
}  // namespace velto

#endif
