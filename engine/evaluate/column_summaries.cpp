/*
 * Summarises or transforms whole columns without regard to clusters, returning one value per row
 * of the input. Summaries such as the mean are repeated in every row, so that results can be
 * combined row by row with other columns.
 */
#include "evaluate/column_summaries.hpp"

#include <cmath>

#include "evaluate/column_checks.hpp"

namespace velto {
namespace evaluate {

namespace {

// Statistics of an empty column are never read: the result has no rows.
double mean_of(const arma::vec& x) { return x.is_empty() ? 0.0 : arma::mean(x); }
// A one-row column gets 0 here, so `scale` divides 0 by 0 and returns NaN for it.
double sd_of(const arma::vec& x) { return x.n_elem < 2 ? 0.0 : std::sqrt(arma::var(x)); }

}  // namespace

// Taken by value, so the in-place transform leaves the caller's column unchanged.
arma::vec isnan(arma::vec x) {
  x.transform([](double v) { return std::isnan(v) ? 1.0 : 0.0; });
  return x;
}

arma::vec mean(const arma::vec& x) {
  arma::vec out(x.n_elem);
  out.fill(mean_of(x));
  return out;
}

arma::vec sd(const arma::vec& x) {
  arma::vec out(x.n_elem);
  out.fill(sd_of(x));
  return out;
}

arma::vec scale(const arma::vec& x) { return (x - mean_of(x)) / sd_of(x); }

arma::vec center(const arma::vec& x) { return x - mean_of(x); }

arma::vec compute_max(const arma::vec& a, const arma::vec& b) {
  check_rows(b, a.n_elem);
  arma::vec out(a.n_elem);
  for (arma::uword i = 0; i < a.n_elem; ++i) out[i] = a[i] > b[i] ? a[i] : b[i];
  return out;
}

arma::vec compute_min(const arma::vec& a, const arma::vec& b) {
  check_rows(b, a.n_elem);
  arma::vec out(a.n_elem);
  for (arma::uword i = 0; i < a.n_elem; ++i) out[i] = a[i] < b[i] ? a[i] : b[i];
  return out;
}

}  // namespace evaluate
}  // namespace velto
