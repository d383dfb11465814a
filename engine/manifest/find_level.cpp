#include "manifest/find_level.hpp"

#include <cmath>

namespace velto {
namespace manifest {

namespace {

// Standard deviation of the cluster's values, missing counted as 0, from
// deviations to the first value so that a constant cluster gives exactly 0.
double clusterSd(const double* values, const arma::Col<arma::uword>& rows) {
  const arma::uword n = rows.n_elem;
  if (n < 2) return 0.0;
  const auto value = [values](arma::uword r) {
    return std::isnan(values[r]) ? 0.0 : values[r];
  };
  const double shift = value(rows[0]);
  double sum = 0.0;
  for (const arma::uword r : rows) sum += value(r) - shift;
  const double mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (const arma::uword r : rows) {
    const double d = value(r) - shift - mean;
    ss += d * d;
  }
  return std::sqrt(ss / static_cast<double>(n - 1));
}

}  // namespace

arma::Col<int> findLevel(const arma::Mat<double>& Y, const std::vector<ClusterSets>& clusterRows,
                         const int& nLevels) {
  arma::Col<int> levelOf(Y.n_cols);
  levelOf.fill(1);
  const int q = static_cast<int>(clusterRows.size());
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    const double* values = Y.colptr(c);
    for (int k = q - 1; k >= 0; --k) {
      const ClusterSets& sets = clusterRows[static_cast<std::size_t>(k)];
      if (sets.empty()) continue;
      double sum = 0.0;
      for (const auto& rows : sets) sum += clusterSd(values, rows);
      if (sum / static_cast<double>(sets.size()) == 0.0) {
        levelOf[c] = k + 2;
        break;
      }
    }
  }
  if (Y.n_cols > 0) levelOf[0] = nLevels;
  return levelOf;
}

}  // namespace manifest
}  // namespace velto
