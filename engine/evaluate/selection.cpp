/*
 * Turns comparison masks into columns with missing rows and picks, row by row, between two
 * operands under a condition. The public overloads only forward to two templates, which read
 * columns and plain numbers alike through `at`. Operand lengths are checked before the result is
 * allocated or a row is read.
 */
#include "evaluate/selection.hpp"

#include <cmath>

#include "evaluate/column_checks.hpp"
#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

namespace {

// An unsigned mask cannot hold NaN, so missing rows are found from the operands: NaN != 2 is 1 in
// the mask but comes out NaN.
template <typename A, typename B>
arma::vec mask_missing(const arma::uvec& mask, const A& a, const B& b) {
  const arma::uword n = mask.n_elem;
  check_rows(a, n);
  check_rows(b, n);
  arma::vec out(n);
  for (arma::uword i = 0; i < n; ++i) {
    const double l = at(a, i);
    const double r = at(b, i);
    out[i] = (std::isnan(l) || std::isnan(r)) ? arma::datum::nan : static_cast<double>(mask[i]);
  }
  return out;
}

template <typename A, typename B>
arma::vec choose(const arma::vec& condition, const A& a, const B& b) {
  const arma::uword n = condition.n_elem;
  check_rows(a, n);
  check_rows(b, n);
  arma::vec out(n);
  out.fill(arma::datum::nan);
  for (arma::uword i = 0; i < n; ++i) {
    const double c = condition[i];
    // Must precede the tests below: NaN equals neither 1 nor 0 and would throw. The row keeps its
    // NaN fill.
    if (std::isnan(c)) continue;
    // So 1.9 picks a and -0.5 picks b, while 2 or -1 throws.
    const double whole = std::trunc(c);
    if (whole == 1.0) {
      out[i] = at(a, i);
    } else if (whole == 0.0) {
      out[i] = at(b, i);
    } else {
      throw error_debug("Not a logical vec.");
    }
  }
  return out;
}

}  // namespace

arma::vec nanMask(const arma::uvec& mask, const arma::vec& a, const arma::vec& b) {
  return mask_missing(mask, a, b);
}
arma::vec nanMask(const arma::uvec& mask, const arma::vec& a, double b) {
  return mask_missing(mask, a, b);
}
arma::vec nanMask(const arma::uvec& mask, double a, const arma::vec& b) {
  return mask_missing(mask, a, b);
}

arma::vec ifelse(const arma::vec& condition, const arma::vec& a, const arma::vec& b) {
  return choose(condition, a, b);
}
arma::vec ifelse(const arma::vec& condition, const arma::vec& a, double b) {
  return choose(condition, a, b);
}
arma::vec ifelse(const arma::vec& condition, double a, const arma::vec& b) {
  return choose(condition, a, b);
}
arma::vec ifelse(const arma::vec& condition, double a, double b) {
  return choose(condition, a, b);
}

}  // namespace evaluate
}  // namespace velto
