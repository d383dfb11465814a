// Group labels: two significant digits unless that makes two groups alike.
#include "app/double_to_string.hpp"

#include <cstddef>
#include <cstdio>

#include "core/error.hpp"

namespace velto {
namespace {

// The longest result at 17 digits, such as -1.2345678901234567e-308, has 24 characters and fits
// the buffer with its terminator.
std::string with_digits(const double& value, const int& digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

}  // namespace

std::string double_to_string(const double& value) { return with_digits(value, 2); }

std::vector<std::string> group_labels(const std::vector<double>& values) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    // The negated comparison also refuses a NaN, for which values[i - 1] >= values[i] would be
    // false.
    if (!(values[i - 1] < values[i])) {
      throw error_debug("Group values must be strictly ascending: value " + std::to_string(i) +
                        " (" + with_digits(values[i], 17) + ") follows " +
                        with_digits(values[i - 1], 17) + ".");
    }
  }
  std::vector<std::string> labels(values.size());
  // Rounding keeps the order, so labels that coincide are neighbours.
  const auto distinct = [&labels]() {
    for (std::size_t i = 1; i < labels.size(); ++i)
      if (labels[i] == labels[i - 1]) return false;
    return true;
  };
  // Each pass rewrites the whole list, so the labels share one precision: 1.21 and 1.24 both give
  // "1.2" at two digits and become "1.21" and "1.24" at three.
  for (int digits = 2; digits <= 17; ++digits) {
    for (std::size_t i = 0; i < values.size(); ++i) labels[i] = with_digits(values[i], digits);
    if (distinct()) break;
  }
  return labels;
}

}  // namespace velto
