#include "manifest/check_mns.hpp"

#include <cmath>

namespace velto {
namespace manifest {

namespace {

using arma::uword;

// Mean of a column, as deviations from its first value so that a constant
// column centres to exact zeros.
double columnMean(const double* x, const uword& n) {
  const double shift = x[0];
  double sum = 0.0;
  for (uword r = 0; r < n; ++r) sum += x[r] - shift;
  return shift + sum / static_cast<double>(n);
}

}  // namespace

void checkMns(arma::Mat<double> Y, const arma::Col<uword>& missCols,
              const std::vector<arma::Col<uword>>& missRows, const arma::Col<int>& levelOf,
              const std::vector<ClusterSets>& clusterRows, std::vector<std::vector<int>>& iccKeep,
              std::vector<arma::Col<uword>>& levelUse) {
  const uword n = Y.n_rows;
  const uword p = Y.n_cols;
  if (n == 0) return;
  for (uword i = 0; i < missCols.n_elem; ++i) {
    const arma::Col<double> column = Y.col(missCols[i]);
    const arma::Col<double> finite = column.elem(arma::find_finite(column));
    const double fill = finite.is_empty() ? arma::datum::nan : std::floor(arma::mean(finite));
    arma::Col<double> target = Y.col(missCols[i]);
    target.elem(missRows[i]).fill(fill);
    Y.col(missCols[i]) = target;
  }

  // Every column centred once; its sum of squares.
  arma::Col<double> ssx(p);
  for (uword j = 0; j < p; ++j) {
    double* x = Y.colptr(j);
    const double m = columnMean(x, n);
    double ss = 0.0;
    for (uword r = 0; r < n; ++r) {
      x[r] -= m;
      ss += x[r] * x[r];
    }
    ssx[j] = ss;
  }

  // A cluster mean is constant within its clusters, so its cross products
  // with a column need only the column's cluster sums: per cluster level, one
  // pass over the rows of every column.
  const int top = static_cast<int>(clusterRows.size()) + 1;
  std::vector<arma::Mat<double>> sums(clusterRows.size());
  const auto clusterSums = [&](std::size_t k) -> const arma::Mat<double>& {
    arma::Mat<double>& s = sums[k];
    if (!s.is_empty() || clusterRows[k].empty()) return s;
    const ClusterSets& sets = clusterRows[k];
    s.set_size(sets.size(), p);
    for (uword j = 0; j < p; ++j) {
      const double* x = Y.colptr(j);
      for (std::size_t g = 0; g < sets.size(); ++g) {
        double t = 0.0;
        for (const uword r : sets[g]) t += x[r];
        s(g, j) = t;
      }
    }
    return s;
  };

  for (uword c = 0; c < p; ++c) {
    for (int L = levelOf[c] + 1; L <= top; ++L) {
      int& keep = iccKeep[c][static_cast<std::size_t>(L - levelOf[c] - 1)];
      if (keep != 1) continue;
      const std::size_t k = static_cast<std::size_t>(L - 2);
      const ClusterSets& sets = clusterRows[k];
      const arma::Mat<double>& s = clusterSums(k);
      if (sets.empty()) continue;
      // m: the centred column's cluster means, itself centred over the rows.
      arma::Col<double> m(sets.size());
      double mbar = 0.0;
      for (std::size_t g = 0; g < sets.size(); ++g) {
        m[g] = s(g, c) / static_cast<double>(sets[g].n_elem);
        mbar += s(g, c);
      }
      mbar /= static_cast<double>(n);
      double ssm = 0.0;
      for (std::size_t g = 0; g < sets.size(); ++g) {
        m[g] -= mbar;
        ssm += static_cast<double>(sets[g].n_elem) * m[g] * m[g];
      }
      for (uword j = 0; j < p; ++j) {
        double sxm = 0.0;
        for (std::size_t g = 0; g < sets.size(); ++g) sxm += m[g] * s(g, j);
        const double r = sxm / std::sqrt(ssm * ssx[j]);
        if (r > 0.9) {
          keep = 0;
          levelUse[k][c] = 0;
          break;
        }
      }
    }
  }
}

}  // namespace manifest
}  // namespace velto
