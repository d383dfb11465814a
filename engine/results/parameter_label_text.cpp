/*
 * Turns category values and random-effect labels into the text used in the label file. The
 * functions share no state: whole_category_value tells whether the integer form of
 * category_value_text may be asked for, and variance_label works on the label string alone.
 */
#include "results/parameter_label_text.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace velto {
namespace sem {

// A NaN fails the first comparison, so it gives false and is not converted.
bool whole_category_value(double value) {
  // The range comes first: converting a value outside it is undefined.
  return value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
         value <= static_cast<double>(std::numeric_limits<std::int32_t>::max()) &&
         value == static_cast<double>(static_cast<std::int32_t>(value));
}

std::string category_value_text(double value, bool as_integer) {
  if (as_integer) return std::to_string(static_cast<std::int32_t>(value));
  // Large enough for "%f" of the largest double, which has 309 digits before the point.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

std::string variance_label(const std::string& label) {
  const std::size_t colon = label.find(':');
  const std::size_t open = label.find('(');
  if (colon == std::string::npos || open == std::string::npos) return label;
  const std::string level = label.substr(0, colon);  // with the blank before the colon
  const std::string inside = label.substr(open + 1);  // with the closing bracket
  const std::string u = inside.empty() ? inside : inside.substr(0, inside.size() - 1);
  if (label.find("Var(") != std::string::npos) {
    return level + u + (inside == "Intercept)" ? " (i)" : "");
  }
  if (label.find("Cov(") != std::string::npos) {
    const std::size_t comma = u.find(',');
    // Without a comma, substr(0, npos) takes the whole of u and b stays empty.
    const std::string a = u.substr(0, comma);
    const std::string b = comma == std::string::npos ? std::string() : u.substr(comma + 1);
    return level + (a == "Intercept" ? "(i)," : a + ",") + " " + b;
  }
  return label;
}

}  // namespace sem
}  // namespace velto
