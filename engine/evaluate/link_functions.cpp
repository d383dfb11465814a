/*
 * Maps probabilities to the real line and back, holding or snapping results near the ends; the
 * vector forms apply the scalar rule to each element.
 */
#include "evaluate/link_functions.hpp"

#include <cmath>
#include <limits>

#include "core/densities.hpp"
#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

double clamp(double x, double lo, double hi) {
  if (x < lo) return lo;
  return x > hi ? hi : x;  // written so that NaN falls through unchanged
}

double unclamp(double x, double lo, double hi) {
  if (x < lo) return 0.0;
  if (x > hi) return 1.0;
  return x;
}

// The vector comes by value, so the transform leaves the caller's data unchanged.
arma::vec unclamp(arma::vec x) {
  x.transform([](double v) { return unclamp(v, sigm_low, sigm_high); });
  return x;
}

double logit(double x) {
  if (std::isnan(x)) return x;
  if (x == 1.0) return logit_bound;
  // Also covers the infinities, where x / (1 - x) itself would be NaN.
  if (x <= 0.0 || x > 1.0) return -logit_bound;
  // For 0.9999 the log is about 9.2102, so 9.21 is returned.
  return clamp(std::log(x / (1.0 - x)), -logit_bound, logit_bound);
}

arma::vec logit(const arma::vec& x) {
  arma::vec out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) out[i] = logit(x[i]);
  return out;
}

double sigm(double x) {
  // From here exp overflows, and the quotient below would be infinity over infinity, NaN.
  if (x >= exp_cutoff) return 1.0;
  const double e = std::exp(x);
  // The snap points are not symmetric: 9 gives 1, but -9 stays near 0.000123.
  return unclamp(e / (1.0 + e), sigm_low, sigm_high);
}

arma::vec sigm(const arma::vec& x) {
  arma::vec out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) out[i] = sigm(x[i]);
  return out;
}

double iphi(double x) {
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x == 1.0) return std::numeric_limits<double>::infinity();
  // NaN fails these comparisons too, so it reaches iPhi instead of throwing here.
  if (x < 0.0 || x > 1.0) throw error("ERROR: 'iphi' inputs must be between 0 and 1.");
  return iPhi(x, true);
}

}  // namespace evaluate
}  // namespace velto
