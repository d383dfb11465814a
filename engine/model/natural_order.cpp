#include "model/natural_order.hpp"

#include "core/blank.hpp"
#include "core/letter_case.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velto {
namespace model {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of digits and of other bytes, as `tokenized_string` cuts a name,
// digit runs without their leading zeros. Names are the user's, so a digit
// run may hold any number of digits and is compared as text, not converted.
struct run {
  bool digits;
  std::string text;
};

std::vector<run> runs(const std::string& s) {
  std::vector<run> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const bool digits = is_digit(s[i]);
    std::size_t j = i + 1;
    while (j < s.size() && is_digit(s[j]) == digits) ++j;
    std::size_t from = i;
    if (digits)
      while (from + 1 < j && s[from] == '0') ++from;
    out.push_back({digits, s.substr(from, j - from)});
    i = j;
  }
  return out;
}

bool same(const run& x, const run& y) {
  if (x.digits && y.digits) return x.text == y.text;
  return iequals(trim_blanks(x.text), trim_blanks(y.text));
}

}  // namespace

bool natural_less(const std::string& a, const std::string& b) {
  const std::vector<run> left = runs(a);
  const std::vector<run> right = runs(b);
  const std::size_t shared = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const run& x = left[i];
    const run& y = right[i];
    if (same(x, y)) continue;
    // Without leading zeros the shorter run of digits is the smaller value.
    if (x.digits && y.digits && x.text.size() != y.text.size())
      return x.text.size() < y.text.size();
    const std::size_t n = std::min(x.text.size(), y.text.size());
    const int order = std::memcmp(x.text.data(), y.text.data(), n);
    if (order != 0) return order < 0;
    return x.text.size() < y.text.size();
  }
  return left.size() < right.size();
}

bool natural_equal(const std::string& a, const std::string& b) {
  return !natural_less(a, b) && !natural_less(b, a);
}

}  // namespace model
}  // namespace velto
