/*
 * Computes the conditional intercept and slope of one model for a focal column, with moderators
 * held at fixed values or at multiples of their standard deviations. The constructor checks the
 * request and lays out weights over the coefficients, plain columns first and computed terms after
 * them. Each compute call refreshes the weights that depend on current standard deviations, then
 * takes weighted sums of the coefficients. The coefficient and standard deviation pointers must be
 * set before that call, as the constructor does not set them.
 */
#include "sem/sampler/simple_slopes.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "model/model.hpp"
#include "sem/framework/convert.hpp"

namespace velto {
namespace sem {

SimpleSlopes::SimpleSlopes(const unsigned& focal_column, const Model& model,
                           const arma::Col<double>& moderator_values,
                           const std::vector<sstype>& moderator_types) {
  if (moderator_values.n_elem != moderator_types.size())
    throw error_debug("Conditional effect: " + std::to_string(moderator_values.n_elem) +
                      " moderator values for " + std::to_string(moderator_types.size()) +
                      " moderator types.");
  if (focal_column >= moderator_types.size())
    throw error_debug("Conditional effect: focal column " + std::to_string(focal_column) +
                      " outside the " + std::to_string(moderator_types.size()) + " data columns.");
  if (moderator_types[focal_column] != sstype::none)
    throw error_debug("Conditional effect: the focal column is also a moderator.");
  const std::vector<unsigned> columns = model.xind();
  // Checked up front because the weight loop below and sdPart index the types by model column
  // without a bounds test.
  for (const unsigned c : columns) {
    if (c >= moderator_types.size())
      throw error_debug("Conditional effect: model column " + std::to_string(c) + " outside the " +
                        std::to_string(moderator_types.size()) + " data columns.");
  }

  xind = estimator::index_column(columns.size());
  for (std::size_t j = 0; j < columns.size(); ++j) xind[j] = columns[j];
  computes = estimator::convert(model.xindCompute());
  const arma::uword n = xind.n_elem + computes.size();

  types = moderator_types;
  values = moderator_values;
  focal = focal_column;
  hasIntercept = model.fixedIntercept;
  work_.zeros(1, types.size());

  slopeConvert.zeros(n);
  sdConvert.zeros(n);
  iceptConvert.zeros(n);
  if (hasIntercept && n > 0) iceptConvert[0] = 1.0;
  for (arma::uword j = 0; j < xind.n_elem; ++j) {
    const arma::uword c = xind[j];
    if (c == focal) slopeConvert[j] = 1.0;
    // Only the multiplier is stored for a moderator in standard deviation units; sdPart multiplies
    // it by the current deviation at each use. A fixed value never changes, so it goes straight
    // into the intercept weights.
    if (types[c] == sstype::sd) {
      sdConvert[j] = values[c];
    } else if (types[c] == sstype::value) {
      iceptConvert[j] = values[c];
    }
  }
}

void SimpleSlopes::updateSlopeConvert() {
  for (arma::uword i = 0; i < types.size(); ++i) {
    switch (types[i]) {
      case sstype::sd: work_[i] = sdOf(i) * values[i]; break;
      case sstype::value: work_[i] = values[i]; break;
      case sstype::none: work_[i] = 0.0; break;
    }
  }
  // With the focal column at 1, a product term evaluates to its weight in the slope. For focal
  // times moderator with the moderator held at 2, the weight is 2, and a coefficient of 0.5 adds 1
  // to the slope.
  work_[focal] = 1.0;
  for (std::size_t k = 0; k < computes.size(); ++k) {
    // Evaluation only reads the tree, which the other chains share.
    const arma::Col<double> value = computes[k]->eval(work_);
    slopeConvert[xind.n_elem + k] = value[0];
  }
}

double SimpleSlopes::sdOf(arma::uword c) const {
  if (c >= sdPointers.size() || sdPointers[c] == nullptr)
    throw error_debug("Conditional effect: no standard deviation for data column " +
                      std::to_string(c) + ".");
  return *sdPointers[c];
}

// Returns 0 for positions past the plain columns, so compute can call it for computed terms too.
double SimpleSlopes::sdPart(arma::uword p) const {
  if (p >= xind.n_elem || types[xind[p]] != sstype::sd) return 0.0;
  return sdOf(xind[p]) * sdConvert[p];
}

arma::Row<double> SimpleSlopes::sdIcept() const {
  if (betas == nullptr) throw error_debug("Conditional effect used before it was bound.");
  arma::Row<double> out(betas->n_elem, arma::fill::zeros);
  for (arma::uword j = 0; j < xind.n_elem && j < out.n_elem; ++j) out[j] = sdPart(j);
  return out;
}

void SimpleSlopes::compute() {
  if (betas == nullptr) throw error_debug("Conditional effect computed before it was bound.");
  const arma::Mat<double>& beta = *betas;
  // The weights and coefficients are paired by position, so the lengths must match before the sums
  // below.
  if (beta.n_elem != slopeConvert.n_elem)
    throw error_debug("Conditional effect: " + std::to_string(beta.n_elem) +
                      " coefficients for " + std::to_string(slopeConvert.n_elem) + " terms.");
  updateSlopeConvert();
  double s = 0.0;
  double b0 = 0.0;
  for (arma::uword p = 0; p < beta.n_elem; ++p) {
    s += slopeConvert[p] * beta[p];
    // An intercept of 1 and a moderator held at 2 with coefficient 0.5 give 1 + 2 * 0.5 = 2.
    b0 += (sdPart(p) + iceptConvert[p]) * beta[p];
  }
  slope = s;
  intercept = b0;
}

bool SimpleSlopes::isSD() const {
  for (const auto c : xind) {
    if (types[c] == sstype::sd) return true;
  }
  return false;
}

std::string simpleValueText(double value) {
  // A conversion outside the 32-bit range would be undefined.
  const bool in_range = value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
                        value <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (in_range && value == static_cast<double>(static_cast<std::int32_t>(value)))
    return std::to_string(static_cast<std::int32_t>(value));
  // The largest double has 309 digits before the point, so its sign, six decimals and terminator
  // still fit.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  std::string text(buffer);
  while (!text.empty() && text.back() == '0') text.pop_back();
  const std::size_t point = text.find('.');
  // One decimal is kept as it is, while longer fractions are rounded to two: 0.5 stays 0.5 and
  // 0.126 becomes 0.13.
  if (point != std::string::npos && text.size() - point - 1 >= 2) {
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    text = buffer;
  }
  return text;
}

}  // namespace sem
}  // namespace velto
