#include "manifest/level_screening.hpp"

#include <cmath>
#include <memory>

#include "core/error.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/sampler/covariate_setup.hpp"

namespace velto {
namespace manifest {

namespace {

using arma::uword;
using selector = sem::estimator::cluster::selector;

// The nested tables of the variance record over this road's row sets: per
// identifier column k, its clusters' rows, and the cluster of column k that
// each unit of the level below belongs to (records for k = 0, clusters of
// column k - 1 by their first record above).
struct NestingTables {
  std::vector<selector> rows;
  std::vector<arma::Col<uword>> parents;
  std::vector<unsigned> counts;
};

NestingTables nestingTables(const std::vector<ClusterSets>& clusterRows, const uword& n) {
  NestingTables t;
  const std::size_t q = clusterRows.size();
  std::vector<arma::Col<uword>> rowCluster(q);
  for (std::size_t k = 0; k < q; ++k) {
    const ClusterSets& sets = clusterRows[k];
    selector s;
    uword total = 0;
    for (const auto& rows : sets) total += rows.n_elem;
    s.rows = std::make_shared<arma::Col<uword>>(total);
    rowCluster[k].zeros(n);
    uword at = 0;
    for (std::size_t m = 0; m < sets.size(); ++m) {
      s.starts.push_back(static_cast<int>(at));
      s.counts.push_back(static_cast<int>(sets[m].n_elem));
      for (const uword r : sets[m]) {
        (*s.rows)[at++] = r;
        rowCluster[k][r] = m;
      }
    }
    t.rows.push_back(std::move(s));
    t.counts.push_back(static_cast<unsigned>(sets.size()));
  }
  for (std::size_t k = 0; k < q; ++k) {
    if (k == 0) {
      t.parents.push_back(rowCluster[0]);
      continue;
    }
    const ClusterSets& below = clusterRows[k - 1];
    arma::Col<uword> parent(below.size());
    for (std::size_t m = 0; m < below.size(); ++m) parent[m] = rowCluster[k][below[m][0]];
    t.parents.push_back(std::move(parent));
  }
  return t;
}

// Mean of the finite values over `rows`; `fallback` when there is none.
double finiteMean(const double* values, const arma::Col<uword>& rows, const double& fallback) {
  double sum = 0.0;
  uword count = 0;
  for (const uword r : rows) {
    if (!std::isfinite(values[r])) continue;
    sum += values[r];
    ++count;
  }
  return count == 0 ? fallback : sum / static_cast<double>(count);
}

// Sample variance (divisor J - 1) of the top-level cluster means; 0 for J = 1.
double topLevelVariance(const arma::Col<double>& x, const ClusterSets& top) {
  const arma::Col<double> finite = x.elem(arma::find_finite(x));
  const double mu = finite.is_empty() ? arma::datum::nan : arma::mean(finite);
  const std::size_t J = top.size();
  if (J < 2) return 0.0;
  arma::Col<double> means(J);
  for (std::size_t m = 0; m < J; ++m) means[m] = finiteMean(x.memptr(), top[m], mu);
  // Deviations from the first mean, so that equal means give exactly 0.
  means -= means[0];
  return arma::var(means);
}

}  // namespace

LevelScreening screenLevels(const arma::Mat<double>& Y, const arma::Col<int>& levelOf,
                            const std::vector<ClusterSets>& clusterRows, const double& iccCutoff) {
  const std::size_t q = clusterRows.size();
  if (q == 0) throw error_debug("Variance screening: no identifier column.");
  if (levelOf.n_elem != Y.n_cols)
    throw error_debug("Variance screening: one level per working column is needed.");
  const int nLevels = static_cast<int>(q) + 1;

  LevelScreening out;
  out.varComps.resize(Y.n_cols);
  out.iccKeep.resize(Y.n_cols);
  out.levelUse.assign(q, arma::Col<uword>(Y.n_cols, arma::fill::ones));
  const NestingTables tables = nestingTables(clusterRows, Y.n_rows);

  for (uword c = 0; c < Y.n_cols; ++c) {
    // A read-only view of the column, not a copy.
    const arma::Col<double> x(const_cast<double*>(Y.colptr(c)), Y.n_rows, false, true);
    if (levelOf[c] >= nLevels) {
      out.varComps[c] = {topLevelVariance(x, clusterRows.back())};
      continue;
    }
    const unsigned o = static_cast<unsigned>(levelOf[c] - 1);
    std::vector<double>& v = out.varComps[c];
    v = sem::varianceRecord(x, o, tables.rows, tables.parents, tables.counts);
    double total = 0.0;
    for (const double component : v) total += component;
    for (std::size_t k = 1; k < v.size(); ++k) {
      const bool dropped = v[k] / total < iccCutoff;  // NaN is not below
      if (dropped) out.levelUse[o + k - 1][c] = 0;
      out.iccKeep[c].push_back(dropped ? 0 : 1);
    }
  }
  return out;
}

}  // namespace manifest
}  // namespace velto
