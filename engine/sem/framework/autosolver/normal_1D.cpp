/*
 * Combines scalar normal conditionals by precision weighting and draws from the result, within its
 * bounds if it has any. Folding starts from a flat value, which the product passes over, so the
 * first informative factor is taken over unchanged.
 */
#include "sem/framework/autosolver/normal_1D.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

namespace {

// NaN and infinities mark a flat factor.
bool informative(const normal_1D& n) {
  return std::isfinite(n.mean) && std::isfinite(n.variance);
}

}  // namespace

normal_1D normal_1D::operator*(const normal_1D& other) const {
  // Tested before the moments are looked at, so a truncated flat factor still counts as truncated.
  if (truncation && other.truncation) {
    throw error_debug("Cannot truncate an already truncated distribution.");
  }
  normal_1D result;
  result.truncation = truncation ? truncation : other.truncation;
  const bool p = informative(*this);
  const bool q = informative(other);
  if (p && q) {
    // N(0, 1) times N(10, 4) has total 5, mean (0 * 4 + 10 * 1) / 5 = 2 and variance 4 / 5 = 0.8.
    // If both sides are flat, no branch runs and the result stays NaN.
    const double total = variance + other.variance;
    result.mean = (mean * other.variance + other.mean * variance) / total;
    result.variance = variance * other.variance / total;
  } else if (p) {
    result.mean = mean;
    result.variance = variance;
  } else if (q) {
    result.mean = other.mean;
    result.variance = other.variance;
  }
  return result;
}

double normal_1D::draw(Random& generator) const {
  const double sd = std::sqrt(variance);
  if (!truncation || truncation->kind == 3) return mean + sd * generator.rnorm();
  switch (truncation->kind) {
    case 0:
      return generator.trNorm(mean, truncation->upper, sd, true);
    case 1:
      return generator.trNorm(mean, truncation->lower, truncation->upper, sd);
    case 2:
      return generator.trNorm(mean, truncation->lower, sd, false);
    default:
      throw error_debug("Unknown truncation kind " + std::to_string(truncation->kind) + ".");
  }
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
