#include "evaluate/lag.hpp"

#include <algorithm>
#include <cmath>

#include "evaluate/cluster_index.hpp"
#include "evaluate/column_checks.hpp"
#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

namespace {

// Sorts `times` in place and throws unless its values are distinct and, for
// two or more, present. A single missing time passes: it is never compared.
void check_times(double* times, arma::uword n) {
  if (n < 2) return;
  for (arma::uword j = 0; j < n; ++j) {
    if (std::isnan(times[j])) throw error("ERROR: Non unique time elements in lag1 function.");
  }
  std::sort(times, times + n);
  for (arma::uword j = 1; j < n; ++j) {
    if (times[j] == times[j - 1]) throw error("ERROR: Non unique time elements in lag1 function.");
  }
}

}  // namespace

arma::vec compute_lag1(const arma::vec& x, const arma::vec& time) {
  const arma::uword n = x.n_elem;
  check_rows(time, n);
  arma::vec sorted = time;
  check_times(sorted.memptr(), n);

  arma::vec out(n);
  if (n == 0) return out;
  out[0] = arma::datum::nan;
  for (arma::uword i = 1; i < n; ++i) out[i] = x[i - 1];
  return out;
}

arma::vec aggregate_lag1(const arma::vec& x, const arma::vec& time, const arma::vec& id) {
  const arma::uword n = x.n_elem;
  check_rows(time, n);
  check_rows(id, n);
  const cluster_index clusters(id);
  arma::vec out = clusters.result(n);
  clusters.gather(time, [&](const arma::uword* rows, arma::vec& times) {
    check_times(times.memptr(), times.n_elem);
    out[rows[0]] = arma::datum::nan;
    for (arma::uword j = 1; j < times.n_elem; ++j) out[rows[j]] = x[rows[j - 1]];
  });
  return out;
}

}  // namespace evaluate
}  // namespace velto
