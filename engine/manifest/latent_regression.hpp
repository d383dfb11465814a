#ifndef VELTO_MANIFEST_LATENT_REGRESSION_HPP
#define VELTO_MANIFEST_LATENT_REGRESSION_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "manifest/data_u.hpp"

namespace velto {
namespace manifest {

class Level;
class Var;

/// The regression steps that the ordinal and nominal samplers share: their
/// latent values have variance 1, so the coefficients are N((X'X)^-1 X'e,
/// (X'X)^-1) and every cluster's residual precision is 1. Holds the buffers
/// of a pass, sized for one sampler and reused.
class LatentRegression {
 public:
  using uword = arma::uword;

  /// The rows entering the model: every row of the level (Gibbs) or the
  /// sampler's observed rows (MICE).
  arma::Col<uword> modelRows;
  /// The design at `modelRows`: predictors, then cluster-mean predictors.
  arma::Mat<double> X;
  /// X times the coefficients of the last draw or `fit`.
  arma::Col<double> xb;

  LatentRegression() = default;
  /// Sized for `v` in a level of `rows` rows.
  void size(const Var& v, const uword& rows);
  /// Sized again for the coefficients of `v` (after `updateBs`).
  void resize(const Var& v);

  /// The cluster-mean matrix of the level when `v` has cluster-mean predictors.
  static const arma::Mat<double>* meansMatrix(const Var& v, const Level& level);
  /// Fills `X` from the level's matrix `D` (and the cluster means `M`).
  void design(const Var& v, const arma::Mat<double>& D, const arma::Mat<double>* M);
  /// out[i] += sign * the intercepts of `effects` at model row i.
  void addRandomPart(const std::vector<DataU>& effects, const double& sign,
                     arma::Col<double>& out) const;
  /// Coefficients `b` ~ N(P X'e, P) with U = chol(P); `xb` = X b and `e`
  /// leaves as e - X b.
  void drawCoefficients(Random& rng, const arma::Mat<double>& P, const arma::Mat<double>& U,
                        arma::Col<double>& b, arma::Col<double>& e);
  /// Given `e`, the residuals without the intercepts of `effects`, draws
  /// those intercepts level after level (nearest first) under precisions
  /// `prec`; `e` leaves with the new intercepts taken off.
  void drawIntercepts(const Var& v, Random& rng, std::vector<DataU>& effects,
                      const std::vector<arma::Mat<double>>& prec, arma::Col<double>& e) const;
  /// The latent means of the sampler's missing rows under `b` and `effects` (MICE).
  void missingMeans(const Var& v, const arma::Mat<double>& D, const arma::Mat<double>* M,
                    const arma::Col<double>& b, const std::vector<DataU>& effects,
                    arma::Col<double>& out);

 private:
  void addIntercepts(const DataU& u, const double& sign, arma::Col<double>& out) const;
  bool every = true;
  arma::Mat<double> Xmis;
  arma::Row<double> z;
};

}  // namespace manifest
}  // namespace velto

#endif
