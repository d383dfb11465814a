#include "evaluate/yeo_johnson.hpp"

#include <cmath>

namespace velto {
namespace evaluate {

namespace {

bool near_zero(double lambda) { return std::abs(lambda) <= yjt_tolerance; }
bool near_two(double lambda) { return lambda >= yjt_band_low && lambda <= yjt_band_high; }

}  // namespace

double iyjt_helper(double a, double lambda) { return std::pow(a * lambda + 1.0, 1.0 / lambda); }

double yjt(double x, double lambda) {
  return yjt_from_log(x, std::log1p(std::fabs(x)), yjt_powers(lambda));
}

double iyjt(double y, double lambda) {
  if (y >= 0.0) return near_zero(lambda) ? std::expm1(y) : iyjt_helper(y, lambda) - 1.0;
  return near_two(lambda) ? -std::expm1(-y) : 1.0 - iyjt_helper(-y, 2.0 - lambda);
}

arma::vec yjt(const arma::vec& x, double lambda) {
  arma::vec out(x.n_elem);
  const yjt_powers at(lambda);
  for (arma::uword i = 0; i < x.n_elem; ++i) out[i] = yjt_from_log(x[i], std::log1p(std::fabs(x[i])), at);
  return out;
}

arma::vec iyjt(const arma::vec& y, double lambda) {
  arma::vec out(y.n_elem);
  for (arma::uword i = 0; i < y.n_elem; ++i) out[i] = iyjt(y[i], lambda);
  return out;
}

}  // namespace evaluate
}  // namespace velto
