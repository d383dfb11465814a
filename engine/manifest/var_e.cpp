/*
 * Keeps a sampler's residual variances and their precisions in step, as one shared entry or one
 * per cluster of the nearest level above. The accessors ignore their index in the shared case, so
 * callers need not branch. Each `draw` turns current residuals into gamma precisions and inverts
 * them; the heterogeneous path then redraws the scale and degrees of freedom that the next call
 * starts from.
 */
#include <cmath>
#include <utility>

#include "manifest/level.hpp"
#include "manifest/var.hpp"

namespace velto {
namespace manifest {

Var::VarE::VarE(const Level& level, const int& prior, const bool& hev, const double& s)
    : priorKind(prior), heterogeneous(hev) {
  const std::size_t K = hev ? static_cast<std::size_t>(level.clusterCounts[0]) : 1;
  clusterCount = hev ? static_cast<int>(K) : 0;
  variances.assign(K, s);
  precisions.set_size(K);
  precisions.fill(1.0 / s);
}

double Var::VarE::get(const int& i) const {
  return variances[heterogeneous ? static_cast<std::size_t>(i) : 0];
}

double Var::VarE::getInv(const int& i) const {
  return precisions[heterogeneous ? static_cast<arma::uword>(i) : 0];
}

double Var::VarE::getO() const {
  if (!heterogeneous) return variances[0];
  double sum = 0.0;
  for (const double v : variances) sum += v;
  return sum / static_cast<double>(clusterCount);
}

arma::Col<double> Var::VarE::getMis() const {
  arma::Col<double> out(misCluster.size());
  for (std::size_t i = 0; i < misCluster.size(); ++i)
    out[i] = variances[static_cast<std::size_t>(misCluster[i])];
  return out;
}

void Var::VarE::setMis(std::vector<int> clustersOfMissing) {
  misCluster = std::move(clustersOfMissing);
}

void Var::VarE::setOrd() {
  std::fill(variances.begin(), variances.end(), 1.0);
  precisions.ones();
}

double Var::VarE::draw(const arma::Col<double>& e, Random* rng, const Level& level,
                       const Var* var) {
  if (!heterogeneous) {
    const double N = static_cast<double>(e.n_elem);
    const double SS = arma::dot(e, e);
    // With N = 10 and SS = 20 the shape is 5 and the scale 0.1, so the precision averages 0.5, a
    // variance near SS / N = 2. Prior kinds only shift these two numbers.
    double shape = N / 2.0, scale = 2.0 / SS;
    const bool above = level.levelsAbove > 0;
    if ((above && priorKind == 1) || (!above && priorKind == 0)) {
      shape = (N + 2.0) / 2.0;
      scale = 2.0 / (SS + 1.0);
    } else if (above && priorKind == 2) {
      shape = (N - 2.0) / 2.0;
    }
    const double tau = rng->rgamma(shape, scale);
    precisions[0] = tau;
    variances[0] = 1.0 / tau;
    return tau;
  }
  const ClusterSets& sets = var->clusterRows[0];
  const double K = static_cast<double>(clusterCount);
  const double g = invDf;
  double b = priorScale;
  double precisionSum = 0.0;
  for (int c = 0; c < clusterCount; ++c) {
    const arma::Col<arma::uword>& rows = sets[static_cast<std::size_t>(c)];
    double SS = 0.0;
    for (const arma::uword r : rows) SS += e[r] * e[r];
    const double n = static_cast<double>(rows.n_elem);
    // A cluster without rows has n = 0 and SS = 0, so its precision comes from the common
    // distribution alone: shape 1 / (2g), scale 2g / b.
    const double tau = rng->rgamma(n / 2.0 + 1.0 / (2.0 * g), 2.0 * g / (g * SS + b));
    precisions[static_cast<arma::uword>(c)] = tau;
    variances[static_cast<std::size_t>(c)] = 1.0 / tau;
    precisionSum += tau;
  }
  const double tauBar = precisionSum / K;
  b = rng->rgamma(K / (2.0 * g) + 1.0, 2.0 * g / (K * tauBar));
  priorScale = b;
  double logMean = 0.0;
  for (const double v : variances) logMean += std::log(v);
  logMean /= K;
  // Uses the `b` just drawn. The bracket is the mean of x - log(x) - 1 over x = b * precision,
  // which cannot be negative mathematically.
  const double nu =
      rng->rgamma(K / 2.0 - 1.0, 2.0 / (K * (b * tauBar - std::log(b) + logMean - 1.0)));
  invDf = 1.0 / nu;
  return nu;
}

}  // namespace manifest
}  // namespace velto
