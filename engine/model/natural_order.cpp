#include "model/natural_order.hpp"

#include "core/number_parse.hpp"
#include "core/tokenized_string.hpp"

#include <algorithm>
#include <cstring>

namespace velto {
namespace model {

namespace {

unsigned digits_value(const std::string& run) {
  return toUint(run.data(), run.data() + run.size());
}

}  // namespace

bool natural_less(const std::string& a, const std::string& b) {
  const tokenized_string left(a);
  const tokenized_string right(b);
  const std::size_t shared = std::min(left.tokens.size(), right.tokens.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const tokenized_string::token& x = left.tokens[i];
    const tokenized_string::token& y = right.tokens[i];
    if (x == y) continue;
    if (x.is_number && y.is_number) return digits_value(x.text) < digits_value(y.text);
    const std::size_t n = std::min(x.text.size(), y.text.size());
    const int order = std::memcmp(x.text.data(), y.text.data(), n);
    if (order != 0) return order < 0;
    return x.text.size() < y.text.size();
  }
  return left.tokens.size() < right.tokens.size();
}

}  // namespace model
}  // namespace velto
