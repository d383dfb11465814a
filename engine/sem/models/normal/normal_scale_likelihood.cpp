// Likelihoods of the location-scale normal model: the conditional one with
// each row's own variance, and the marginal one with the random effects
// integrated out.
#include "sem/models/normal/normal_scale.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

// Evaluates the normal log density of the outcome when each row has its own residual variance, in
// two forms. The conditional form takes the residual given the current random effects and yields
// one value per row, one per cluster, or a total built from the per-row values. The marginal form
// puts the random-effect part back into the residual and evaluates one multivariate normal density
// per cluster of the highest level. Both hand over to the unit versions while `multi` is set.
const double log_2pi = std::log(2.0 * arma::datum::pi);

}  // namespace

arma::Col<double> NormalScale::scale_logLiklihood(const arma::Mat<double>& rows,
                                                  const int& level) const {
  const arma::Col<double> e = compute_residual(rows);
  const arma::Col<double> v = residVar(rows);
  const arma::uword n = rows.n_rows;
  if (e.n_elem != n || v.n_elem != n) {
    throw error_debug("The model has " + std::to_string(v.n_elem) + " row variances and " +
                      std::to_string(e.n_elem) + " residuals for " + std::to_string(n) +
                      " rows.");
  }
  arma::Col<double> ll(n);
  // Example: e = 2 and v = 4 give -0.5 * (1.838 + 1.386) - 0.5 = -2.112.
  for (arma::uword i = 0; i < n; ++i) ll[i] = -0.5 * (log_2pi + std::log(v[i])) - 0.5 * e[i] * e[i] / v[i];
  if (level <= static_cast<int>(own_level)) return ll;

  // The cluster tables start just above the model's own level: with own_level 0, level 1 reads
  // entry 0 and level 2 entry 1. The subtraction is unsigned; the early return above keeps it from
  // wrapping.
  const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
  if (m >= clusters.parents.size() || m >= clusters.counts.size() ||
      clusters.parents[m] == nullptr || clusters.parents[m]->n_elem != n) {
    throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
  }
  const arma::Col<arma::uword>& upper = *clusters.parents[m];
  arma::Col<double> sums(*clusters.counts[m], arma::fill::zeros);
  // Rows find their cluster through the index, so they need not be sorted by cluster, and a
  // cluster without rows keeps the sum 0.
  for (arma::uword i = 0; i < n; ++i) sums[upper[i]] += ll[i];
  return sums;
}

arma::Col<double> NormalScale::logLiklihood(const arma::Mat<double>& data,
                                            const int& level) const {
  // In a residual block the block's joint density holds the member.
  if (multi) return unit_logLiklihood(data, level);
  arma::Mat<double> buffer;
  return scale_logLiklihood(model_rows(data, buffer), level);
}

double NormalScale::logLiklihood(const arma::Mat<double>& data) const {
  return scale_LL_node(0.0, data);
}

double NormalScale::scale_LL_node(const double&, const arma::Mat<double>& data) const {
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

arma::Col<double> NormalScale::marginal_logLiklihood(const arma::Mat<double>& data) const {
  // In a residual block the block's joint density holds the member.
  if (multi) return unit_marginal_logLiklihood(data);
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  if (n_levels == 0) {
    // With nothing to integrate out the conditional density is already the marginal one. It is
    // summed over the highest cluster level, or left per row when there are no cluster levels.
    return scale_logLiklihood(rows, static_cast<int>(own_level + clusters.counts.size()));
  }
  const arma::uword n = rows.n_rows;
  // The residual without any random-effect part, and each level's design.
  arma::Col<double> e = compute_residual(rows);
  std::vector<arma::Mat<double>> Z(n_levels);
  for (unsigned l = 0; l < n_levels; ++l) {
    const arma::uword q = n_random(l);
    Z[l].set_size(n, q);
    for (arma::uword k = 0; k < level_columns[l].n_elem; ++k)
      Z[l].col(k) = rows.col(level_columns[l][k]);
    for (std::size_t t = 0; t < level_computes[l].size(); ++t) {
      const arma::Col<double> x = level_computes[l][t]->eval(rows);
      if (x.n_elem != n) throw error_debug("A computed random-effect term does not fit the rows.");
      Z[l].col(level_columns[l].n_elem + t) = x;
    }
    if (q == 0) continue;
    const arma::Col<arma::uword>& cluster_of = *clusters.parents[l];
    // The residual has the current random effects subtracted, so they are added back: a residual
    // of 0.5 with design value 1 and effect 0.3 becomes 0.8. The columns of Z must follow the
    // column order of random_effects, plain columns first and computed terms after them.
    for (arma::uword i = 0; i < n; ++i)
      for (arma::uword k = 0; k < q; ++k) e[i] += Z[l](i, k) * random_effects[l](cluster_of[i], k);
  }
  const arma::Col<double> v = residVar(rows);

  const unsigned top = n_levels - 1;
  const arma::uword n_top = *clusters.counts[top];
  arma::Col<double> out(n_top);
  for (arma::uword c = 0; c < n_top; ++c) {
    const arma::uvec members = clusters.sel(static_cast<int>(top), static_cast<int>(c));
    arma::Mat<double> V = arma::diagmat(v.elem(members));
    for (unsigned l = 0; l < n_levels; ++l) {
      if (Z[l].n_cols == 0) continue;
      const arma::Mat<double> Zc = Z[l].rows(members);
      V += Zc * Sigma_s(static_cast<int>(l)) * Zc.t();
    }
    // With V = C C', solving C t = e makes t't equal to e' V^-1 e, and the log determinant of V is
    // twice the sum of the logs on C's diagonal, so no inverse is formed. The decomposition throws
    // when V is not positive definite.
    const arma::Mat<double> C = arma::chol(V, "lower");
    const arma::Col<double> t = arma::solve(arma::trimatl(C), arma::Col<double>(e.elem(members)));
    out[c] = -0.5 * (static_cast<double>(members.n_elem) * log_2pi +
                     2.0 * arma::accu(arma::log(C.diag())) + arma::dot(t, t));
  }
  return out;
}

}  // namespace sem
}  // namespace velto
