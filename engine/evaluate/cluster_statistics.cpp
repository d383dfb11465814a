/*
 * Computes means, standard deviations, centred and standardised values within clusters, one result
 * per row. The four public functions differ only in the statistic they pass to a shared routine,
 * which groups the rows by identifier, summarises each cluster once and writes the results back
 * through the row numbers.
 */
#include "evaluate/cluster_statistics.hpp"

#include <cmath>

#include "evaluate/cluster_index.hpp"
#include "evaluate/column_checks.hpp"

namespace velto {
namespace evaluate {

namespace {

enum class statistic { mean, sd, center, scale };

// One pass over the clusters; Armadillo summarises each cluster's gathered values.
arma::vec by_cluster(const arma::vec& x, const arma::vec& id, statistic what) {
  // Must precede the grouping, whose row numbers come from `id` and are used to read `x`.
  check_rows(id, x.n_elem);
  const cluster_index clusters(id);
  arma::vec out = clusters.result(x.n_elem);
  clusters.gather(x, [&](const arma::uword* rows, const arma::vec& values) {
    const arma::uword size = values.n_elem;
    const double m = arma::mean(values);
    // A single row has no spread, so s stays 0 and standardising it below gives 0 / 0, which is
    // NaN.
    const double s = (what == statistic::sd || what == statistic::scale) && size >= 2
                         ? std::sqrt(arma::var(values))
                         : 0.0;
    for (arma::uword j = 0; j < size; ++j) {
      const arma::uword i = rows[j];
      switch (what) {
        case statistic::mean: out[i] = m; break;
        case statistic::sd: out[i] = s; break;
        case statistic::center: out[i] = x[i] - m; break;
        case statistic::scale: out[i] = (x[i] - m) / s; break;
      }
    }
  });
  return out;
}

}  // namespace

arma::vec aggregate_mn(const arma::vec& x, const arma::vec& id) {
  return by_cluster(x, id, statistic::mean);
}

arma::vec aggregate_sd(const arma::vec& x, const arma::vec& id) {
  return by_cluster(x, id, statistic::sd);
}

arma::vec center(const arma::vec& x, const arma::vec& id) {
  return by_cluster(x, id, statistic::center);
}

arma::vec scale(const arma::vec& x, const arma::vec& id) {
  return by_cluster(x, id, statistic::scale);
}

}  // namespace evaluate
}  // namespace velto
