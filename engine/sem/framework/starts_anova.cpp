#include "sem/framework/starts_anova.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace sem {

namespace {

double squared(const double& x) { return x * x; }

/// Mean of `values` over the positions of every cluster of one selector; NaN
/// for a cluster without positions.
arma::Col<double> cluster_means(const arma::Col<double>& values,
                                const estimator::cluster::selector& groups,
                                const unsigned& n_clusters) {
  arma::Col<double> means(n_clusters);
  const double* v = values.memptr();
  const arma::uword* positions = groups.rows->memptr();
  for (unsigned j = 0; j < n_clusters; ++j) {
    const auto start = static_cast<arma::uword>(groups.starts[j]);
    const auto count = static_cast<arma::uword>(groups.counts[j]);
    double sum = 0.0;
    for (arma::uword p = start; p < start + count; ++p) sum += v[positions[p]];
    means[j] = count == 0 ? arma::datum::nan : sum / static_cast<double>(count);
  }
  return means;
}

void check_view(const estimator::cluster& view, const int& levels, const bool& units) {
  const auto L = static_cast<std::size_t>(levels);
  const std::size_t maps = units ? view.parents.size() : view.row_index.size();
  if (view.selectors.size() < L || view.counts.size() < L || maps < L) {
    throw error_debug("The cluster view has fewer levels than the model (" +
                      std::to_string(levels) + ").");
  }
  for (std::size_t l = 0; l < L; ++l) {
    if (view.selectors[l]->size() != *view.counts[l]) {
      throw error_debug("The selector of level " + std::to_string(l) +
                        " does not hold every cluster of the level.");
    }
  }
}

}  // namespace

level_anova decomposeVariance(const arma::Col<double>& y, const double& grand_mean,
                              const estimator::cluster& cluster, const int& levels) {
  if (levels < 1) throw error_debug("A variance decomposition needs a cluster level.");
  // Above the data rows the selectors and maps hold unit positions, not data
  // rows: everything is computed over the unit values.
  const bool units = cluster.rows != nullptr && !cluster.rows->empty();
  check_view(cluster, levels, units);
  const auto L = static_cast<std::size_t>(levels);

  const arma::Col<double> unit_values = units ? arma::Col<double>(y.elem(*cluster.rows)) : y;
  const double mu = units ? arma::mean(unit_values) : grand_mean;

  // m[l] holds one mean per unit of level l: m[0] the units themselves.
  std::vector<arma::Col<double>> m(L + 1);
  m[0] = unit_values;
  std::vector<double> J(L);
  for (std::size_t l = 0; l < L; ++l) {
    J[l] = static_cast<double>(*cluster.counts[l]);
    // Data-row selectors group data rows at every level; unit selectors group
    // the clusters of the level below.
    const arma::Col<double>& source = (!units || l == 0) ? m[0] : m[l];
    m[l + 1] = cluster_means(source, *cluster.selectors[l], *cluster.counts[l]);
  }

  // Mean units per cluster: of the units of the view at the first level,
  // of the clusters below at the others, and the number of top clusters.
  std::vector<double> c(L + 1);
  double grouped = 0.0;
  for (const int n : cluster.selectors[0]->counts) grouped += n;
  c[0] = grouped / J[0];
  for (std::size_t l = 1; l < L; ++l) c[l] = J[l - 1] / J[l];
  c[L] = J[L - 1];

  std::vector<double> SS(L + 1, 0.0);
  {
    const arma::Col<arma::uword>& parent = units ? *cluster.parents[0] : *cluster.row_index[0];
    if (parent.n_elem != m[0].n_elem) {
      throw error_debug("The cluster map of the first level does not cover every unit.");
    }
    for (arma::uword i = 0; i < m[0].n_elem; ++i) SS[0] += squared(m[0][i] - m[1][parent[i]]);
  }
  double size_below = 1.0;  // c_0 x ... x c_(r-1)
  for (std::size_t r = 1; r <= L; ++r) {
    size_below *= c[r - 1];
    double sum = 0.0;
    if (r == L) {
      for (const double mean : m[L]) sum += squared(mean - mu);
    } else {
      const arma::Col<arma::uword>& parent = units ? *cluster.parents[r] : *cluster.row_index[r];
      if (parent.n_elem != (units ? m[r].n_elem : y.n_elem)) {
        throw error_debug("The cluster map of level " + std::to_string(r) +
                          " does not cover every unit.");
      }
      const auto n_clusters = static_cast<int>(m[r].n_elem);
      for (int j = 0; j < n_clusters; ++j) {
        const arma::uword unit = units ? static_cast<arma::uword>(j)
                                       : cluster.sel0(static_cast<int>(r) - 1, j);
        sum += squared(m[r][static_cast<arma::uword>(j)] - m[r + 1][parent[unit]]);
      }
    }
    SS[r] = size_below * sum;
  }

  level_anova result;
  result.mean_squares.resize(L + 1);
  for (std::size_t r = 0; r < L; ++r) {
    double df = c[r] - 1.0;
    for (std::size_t q = r + 1; q <= L; ++q) df *= c[q];
    result.mean_squares[r] = SS[r] / df;
  }
  result.mean_squares[L] = SS[L] / (c[L] - 1.0);

  size_below = 1.0;
  for (std::size_t r = 1; r <= L; ++r) {
    size_below *= c[r - 1];
    result.components.push_back((result.mean_squares[r] - result.mean_squares[r - 1]) / size_below);
  }
  return result;
}

}  // namespace sem
}  // namespace sem
}  // namespace velto
