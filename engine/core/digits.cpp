#include "core/digits.hpp"

namespace velto {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Steps back from `end` to the nearest run of digits before it: stores the
// run's value, moves `end` to the run's start and returns true; false when no
// digit precedes `end`.
bool previous_run(const std::string& text, std::size_t& end, unsigned& value) {
  while (end > 0 && !is_digit(text[end - 1])) --end;
  if (end == 0) return false;
  std::size_t begin = end;
  while (begin > 0 && is_digit(text[begin - 1])) --begin;
  value = 0;
  for (std::size_t i = begin; i < end; ++i) value = value * 10u + unsigned(text[i] - '0');
  end = begin;
  return true;
}

}  // namespace

int parseUint(const std::string& text) {
  std::size_t end = text.size();
  unsigned value = 0;
  return previous_run(text, end, value) ? static_cast<int>(value) : -1;
}

std::vector<unsigned> parseUints(const std::string& text) {
  std::vector<unsigned> values;
  std::size_t end = text.size();
  unsigned value = 0;
  while (previous_run(text, end, value)) values.push_back(value);
  return values;
}

std::size_t rfind_vec(const std::string& text, const std::vector<unsigned>& numbers,
                      std::uint64_t count) {
  std::size_t pos = std::string::npos;
  for (std::uint64_t i = 0; i <= count; ++i) {
    if (i >= numbers.size()) return std::string::npos;
    if (i > 0 && pos == 0) return std::string::npos;
    const std::string digits = std::to_string(numbers[i]);
    pos = text.rfind(digits, i == 0 ? std::string::npos : pos - 1);
    if (pos == std::string::npos) return pos;
  }
  return pos;
}

unsigned numberOfDigits(int value) {
  if (value < 0) return 0;
  unsigned n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

}  // namespace velto
