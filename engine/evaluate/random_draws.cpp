/*
 * Draws columns of normal or uniform values, with each parameter given as one number or as a
 * column. The public overloads only forward to two templates, which check row counts, then values,
 * and then draw. The generator is the shared state: a refused input throws before it advances.
 */
#include "evaluate/random_draws.hpp"

#include <cmath>

#include "evaluate/column_checks.hpp"
#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

namespace {

// NaN compares false, so it passes here and makes the result of its row NaN. A single bad value
// throws even when n is 0, whereas an empty column has nothing to check.
void check_variance(double v) {
  if (v <= 0.0) throw error("ERROR: Variance is not greater than 0.");
}
void check_variance(const arma::vec& v) {
  for (const double x : v) check_variance(x);
}

// Equal bounds are refused as well: 2 and 2 throw.
void check_bounds(double lower, double upper) {
  if (lower >= upper) throw error("ERROR: Lower bound is greater than or equal to upper bound.");
}
// Reads upper at the indexes of lower, so both need the same length; draw_uniform calls check_rows
// on both beforehand.
void check_bounds(const arma::vec& lower, const arma::vec& upper) {
  for (arma::uword i = 0; i < lower.n_elem; ++i) check_bounds(lower[i], upper[i]);
}
void check_bounds(const arma::vec& lower, double upper) {
  for (const double lo : lower) check_bounds(lo, upper);
}
void check_bounds(double lower, const arma::vec& upper) {
  for (const double hi : upper) check_bounds(lower, hi);
}

// M and V are each double or arma::vec; check_rows, check_variance and at are called the same way
// for both.
template <typename M, typename V>
arma::vec draw_normal(Random* rng, arma::uword n, const M& mean, const V& variance) {
  check_rows(mean, n);
  check_rows(variance, n);
  check_variance(variance);
  arma::vec out(n);
  for (arma::uword i = 0; i < n; ++i) {
    // Drawn for every row, even if its mean or variance is NaN, to keep later rows on the same
    // draws.
    const double z = rng->rnorm();
    // The input is a variance, hence the root: mean 10, variance 4 and z = 0.5 give 10 + 2 * 0.5 =
    // 11.
    out[i] = at(mean, i) + std::sqrt(at(variance, i)) * z;
  }
  return out;
}

template <typename L, typename U>
arma::vec draw_uniform(Random* rng, arma::uword n, const L& lower, const U& upper) {
  check_rows(lower, n);
  check_rows(upper, n);
  check_bounds(lower, upper);
  // Takes the whole column of draws at once; the loop then rescales it in place.
  arma::vec out = rng->runif(static_cast<int>(n));
  for (arma::uword i = 0; i < n; ++i) {
    const double lo = at(lower, i);
    // With bounds 2 and 6, a draw of 0.25 becomes 2 + 4 * 0.25 = 3.
    out[i] = lo + (at(upper, i) - lo) * out[i];
  }
  return out;
}

}  // namespace

arma::vec normal(Random* rng, const std::uint32_t& n, const double& mean, const double& variance) {
  return draw_normal(rng, n, mean, variance);
}
arma::vec normal(Random* rng, const std::uint32_t& n, const arma::vec& mean, const double& variance) {
  return draw_normal(rng, n, mean, variance);
}
arma::vec normal(Random* rng, const std::uint32_t& n, const arma::vec& mean,
                 const arma::vec& variance) {
  return draw_normal(rng, n, mean, variance);
}
arma::vec normal(Random* rng, const std::uint32_t& n, const double& mean,
                 const arma::vec& variance) {
  return draw_normal(rng, n, mean, variance);
}

arma::vec uniform(Random* rng, const std::uint32_t& n, const double& lower, const double& upper) {
  return draw_uniform(rng, n, lower, upper);
}
arma::vec uniform(Random* rng, const std::uint32_t& n, const arma::vec& lower,
                  const arma::vec& upper) {
  return draw_uniform(rng, n, lower, upper);
}
arma::vec uniform(Random* rng, const std::uint32_t& n, const arma::vec& lower,
                  const double& upper) {
  return draw_uniform(rng, n, lower, upper);
}
arma::vec uniform(Random* rng, const std::uint32_t& n, const double& lower,
                  const arma::vec& upper) {
  return draw_uniform(rng, n, lower, upper);
}

}  // namespace evaluate
}  // namespace velto
