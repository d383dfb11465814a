/*
 * Turns one equality into its printed text and into a row for the test, where an index of -1 tells
 * which side is a plain value.
 */
#include "model/constraint.hpp"

#include "core/error.hpp"

namespace velto {
namespace model {

namespace {

std::string side(const parameter& p) {
  if (!p.rawLabel.empty()) return p.label();
  return parameter(p.fixedValue).valueStr();
}

}  // namespace

std::string constraint::string() const { return side(lhs) + " = " + side(rhs); }

contrast constraint::compare() const {
  contrast row;
  if (lhsIndex == -1 && rhsIndex == -1) throw error_debug("Both Values - No contrast");
  if (lhsIndex == -1) {
    row.coefficients.emplace_back(static_cast<unsigned>(rhsIndex), 1.0);
    row.value = lhs.fixedValue;
    row.hasValue = true;
  } else if (rhsIndex == -1) {
    row.coefficients.emplace_back(static_cast<unsigned>(lhsIndex), 1.0);
    row.value = rhs.fixedValue;
    row.hasValue = true;
  } else {
    row.coefficients.emplace_back(static_cast<unsigned>(lhsIndex), 1.0);
    // Two estimates are tested for equality: indexes 2 and 5 give coefficients 1.0 and -1.0, while
    // value stays 0.0 and hasValue false.
    row.coefficients.emplace_back(static_cast<unsigned>(rhsIndex), -1.0);
  }
  return row;
}

}  // namespace model
}  // namespace velto
