/*
 * Adapts a proposal's scale from its acceptance counts, judges whether the rate has left its band,
 * and renders the record as text. A change of multiplier in tune clears both counts, so failed and
 * str then see just the proposals counted since.
 */
#include "sem/framework/tune.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "sem/framework/codes.hpp"

namespace velto {
namespace sem {

void tune_obj::tune() {
  if (kind == tune_logistic) return;
  const double r = rate();
  const double t = target;
  double changed = multiplier;
  if (r > t) {
    // With target 0.5, a rate of 0.75 multiplies the scale by 2 - 0.25 / 0.5 = 1.5; a rate of 1
    // doubles it.
    changed = multiplier * (2.0 - (1.0 - r) / (1.0 - t));
  } else if (r < t) {
    // The mirror case: a rate of 0.25 divides by 2 - 0.5 = 1.5, and a rate of 0 halves.
    changed = multiplier / (2.0 - r / t);
  } else {
    return;  // on target, or no proposals, or no target
  }
  if (changed == multiplier) return;  // an unchanged record keeps counting
  multiplier = changed;
  accepted = 0;
  total = 0;
}

bool tune_obj::failed() const {
  // The negated comparison is also true for a NaN target, which a plain greater-than test would
  // let through.
  if (total == 0 || !(std::fabs(target) <= std::numeric_limits<double>::max()))
    return false;
  const double r = rate();
  return r >= upper + tolerance || r <= lower - tolerance;
}

const char* tune_obj::str_word(int kind) {
  switch (kind) {
    case tune_imputation:
    case tune_imputation_alt:
      return "imputation";
    case tune_logistic:
      return "logistic imp";
    case tune_latent:
    case tune_latent_alt:
      return "latent";
    case tune_threshold:
      return "threshold";
    case tune_random_effect:
      return "random effect";
    case tune_parameter:
      return "parameter";
    default:
      return "";
  }
}

const char* tune_obj::table_word(int kind) {
  if (kind == tune_latent || kind == tune_latent_alt) return "latent imp";
  return str_word(kind);
}

namespace {

// "%f" of any double, however many digits it takes.
std::string fixed_text(double x) {
  const int n = std::snprintf(nullptr, 0, "%f", x);
  std::string text(static_cast<std::size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, "%f", x);
  return text;
}

}  // namespace

std::string tune_obj::str() const {
  return std::string(str_word(kind)) + ", " + fixed_text(rate()) + ", " +
         fixed_text(multiplier);
}

}  // namespace sem
}  // namespace velto
