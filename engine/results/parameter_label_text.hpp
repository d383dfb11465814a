#ifndef VELTO_RESULTS_PARAMETER_LABEL_TEXT_HPP
#define VELTO_RESULTS_PARAMETER_LABEL_TEXT_HPP

#include <string>

namespace velto {
namespace sem {

/// True when `value` is a whole number within the 32-bit integer range, the
/// only values the label file writes as integers.
bool whole_category_value(double value);

/// A category value as the label file writes it: as an integer when asked
/// (callers ask only for whole values), otherwise fixed-point with six decimals.
std::string category_value_text(double value, bool as_integer);

/// The label-file form of a random-effect (co)variance label: "L2 : Var(x1)"
/// reads "L2 x1", "L2 : Var(Intercept)" "L2 Intercept (i)", "L3 : Cov(x1,Intercept)"
/// "L3 x1, Intercept" and "L2 : Cov(Intercept,x1)" "L2 (i), x1". A label
/// without a level part (residual variances and covariances) is kept.
std::string variance_label(const std::string& label);

}  // namespace sem
}  // namespace velto

#endif
