#include "evaluate/yeo_johnson.hpp"

#include <cmath>

namespace velto {
namespace evaluate {

namespace {

bool near_zero(double lambda) { return std::abs(lambda) <= yjt_tolerance; }
bool near_two(double lambda) { return lambda >= yjt_band_low && lambda <= yjt_band_high; }

}  // namespace

double iyjt_helper(double a, double lambda) { return std::pow(a * lambda + 1.0, 1.0 / lambda); }

// A missing x takes the negative branch; NaN propagates through either.
double yjt_from_log(double x, double log, double lambda) {
  if (x >= 0.0) return near_zero(lambda) ? log : std::expm1(lambda * log) / lambda;
  const double other = 2.0 - lambda;
  return near_two(lambda) ? -log : -(std::expm1(other * log) / other);
}

double yjt(double x, double lambda) { return yjt_from_log(x, std::log1p(std::fabs(x)), lambda); }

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
