/*
 * Holds one model parameter, which is empty, fixed at a number, or estimated with or without a
 * label. Labels keep their spelling but compare without regard to letter case. The text forms feed
 * the rebuilt statements, and subtraction derives the constraint that leads from a full model to a
 * restricted one.
 */
#include "model/parameter.hpp"

#include "core/letter_case.hpp"
#include "model/natural_order.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace velto {
namespace model {

namespace {

const char* const never_fixed = "Value was never fixed.";

}  // namespace

parameter::parameter(double value)
    : fixedValue(value), startValue(value), isEmpty(false), isEstimated(false) {}

parameter parameter::labelled(const std::string& label) {
  parameter p;
  p.rawLabel = label;
  p.isEmpty = false;
  p.isLabelled = true;
  return p;
}

void parameter::setStart(double value) {
  startValue = value;
  hasStart = true;
  isEmpty = false;
}

std::string parameter::label() const { return to_lower(rawLabel); }

double parameter::value() const {
  if (isEstimated) throw error(never_fixed);
  return fixedValue;
}

std::string parameter::valueStr() const {
  const double v = value();
  // Compared in double before any conversion: casting a value outside the
  // 32-bit range (or NaN) to an integer is undefined.
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (v >= lowest && v <= highest) {
    const std::int32_t whole = static_cast<std::int32_t>(v);
    if (static_cast<double>(whole) == v) return std::to_string(whole);
  }
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return buffer;
}

std::string parameter::name() const {
  if (isEmpty) return "";
  if (isEstimated) return rawLabel.empty() ? "" : "@" + label();
  return "@" + valueStr();
}

// Two fixed parameters compare by value alone. An estimated one without a label on the left equals
// nothing, not even itself.
bool parameter::operator==(const parameter& other) const {
  if (!isEstimated && !other.isEstimated) return fixedValue == other.fixedValue;
  if (isLabelled) return iequals(rawLabel, other.rawLabel);
  return false;
}

bool parameter::operator<(const parameter& other) const {
  return natural_less(label(), other.label());
}

// Free minus fixed at 0 gives fixed at 0, and free minus free gives a default parameter. A fixed
// or labelled parameter must reappear unchanged in the restricted model, otherwise an error is
// thrown.
parameter parameter::operator-(const parameter& restricted) const {
  const parameter& full = *this;
  if (!full.isEstimated) {
    if (full == restricted) return parameter();
    throw error_fixed();
  }
  if (full.isLabelled) {
    if (!restricted.isEstimated) throw error_constraint_fixed();
    if (full == restricted) return labelled(restricted.label());
    throw error_constraint();
  }
  if (restricted.isLabelled) throw error_constraint();
  if (restricted.isEstimated) return parameter();
  return parameter(restricted.fixedValue);
}

std::ostream& operator<<(std::ostream& os, const parameter& p) {
  if (p.isEmpty) return os << "  [0] Empty";
  if (p.isEstimated) {
    os << "  [0] Estimated";
    if (p.isLabelled) {
      os << " = \"" << p.rawLabel << "\"";
    } else {
      os << " =";
    }
    if (p.hasStart) os << "\n  [1] Starts    = " << p.startValue;
    return os;
  }
  return os << "  [0] Fixed = " << p.fixedValue;
}

}  // namespace model
}  // namespace velto
