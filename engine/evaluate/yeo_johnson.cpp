#include "evaluate/yeo_johnson.hpp"

#include <cmath>

namespace velto {
namespace evaluate {

namespace {

bool near_zero(double lambda) { return std::abs(lambda) <= yjt_tolerance; }
bool near_two(double lambda) { return lambda >= yjt_band_low && lambda <= yjt_band_high; }

}  // namespace

double yjt_helper(double b, double lambda) { return (std::pow(b, lambda) - 1.0) / lambda; }

double iyjt_helper(double a, double lambda) { return std::pow(a * lambda + 1.0, 1.0 / lambda); }

// A missing x takes the negative branch; NaN propagates through either.
double yjt(double x, double lambda) {
  if (x >= 0.0) return near_zero(lambda) ? std::log1p(x) : yjt_helper(x + 1.0, lambda);
  return near_two(lambda) ? -std::log1p(-x) : -yjt_helper(1.0 - x, 2.0 - lambda);
}

double iyjt(double y, double lambda) {
  if (y >= 0.0) return near_zero(lambda) ? std::expm1(y) : iyjt_helper(y, lambda) - 1.0;
  return near_two(lambda) ? -std::expm1(-y) : 1.0 - iyjt_helper(-y, 2.0 - lambda);
}

arma::vec yjt(const arma::vec& x, double lambda) {
  arma::vec out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) out[i] = yjt(x[i], lambda);
  return out;
}

arma::vec iyjt(const arma::vec& y, double lambda) {
  arma::vec out(y.n_elem);
  for (arma::uword i = 0; i < y.n_elem; ++i) out[i] = iyjt(y[i], lambda);
  return out;
}

}  // namespace evaluate
}  // namespace velto
