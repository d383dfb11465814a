/*
 * Computes the Yeo-Johnson transformation and its inverse for single numbers and columns. Both
 * forward forms take the logarithm, then the exponent, its exponential and last the result, while
 * the inverse works on one value at a time.
 */
#include "evaluate/yeo_johnson.hpp"

#include <cmath>

#include "core/exp_log.hpp"

namespace velto {
namespace evaluate {

namespace {

bool near_zero(double lambda) { return std::abs(lambda) <= yjt_tolerance; }
bool near_two(double lambda) { return lambda >= yjt_band_low && lambda <= yjt_band_high; }

}  // namespace

double iyjt_helper(double a, double lambda) { return std::pow(a * lambda + 1.0, 1.0 / lambda); }

double yjt(double x, double lambda) {
  const yjt_powers at(lambda);
  const double log = std::log1p(std::fabs(x));
  double e = yjt_exponent(x, log, at);
  exp_each(&e, 1, &e);
  return yjt_from_power(x, log, e, at);
}

double iyjt(double y, double lambda) {
  // The transformation keeps the sign of x, so the sign of y picks the branch. With λ = 2, y = 4
  // gives sqrt(9) - 1 = 2; near λ = 0 the exponent 1/λ would blow up.
  if (y >= 0.0) return near_zero(lambda) ? std::expm1(y) : iyjt_helper(y, lambda) - 1.0;
  return near_two(lambda) ? -std::expm1(-y) : 1.0 - iyjt_helper(-y, 2.0 - lambda);
}

arma::vec yjt(const arma::vec& x, double lambda) {
  const arma::uword n = x.n_elem;
  arma::vec out(n), logs(n);
  const yjt_powers at(lambda);
  for (arma::uword i = 0; i < n; ++i) {
    logs[i] = std::log1p(std::fabs(x[i]));
    out[i] = yjt_exponent(x[i], logs[i], at);
  }
  // Done in place; `logs` stays apart because logarithmic rows take their result from it.
  exp_each(out.memptr(), n, out.memptr());
  for (arma::uword i = 0; i < n; ++i) out[i] = yjt_from_power(x[i], logs[i], out[i], at);
  return out;
}

arma::vec iyjt(const arma::vec& y, double lambda) {
  arma::vec out(y.n_elem);
  for (arma::uword i = 0; i < y.n_elem; ++i) out[i] = iyjt(y[i], lambda);
  return out;
}

}  // namespace evaluate
}  // namespace velto
