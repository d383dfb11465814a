#include "core/digits.hpp"

#include <limits>

#include "core/error.hpp"

namespace velto {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Steps back from `end` to the nearest run of digits before it: the run is
// [begin, end) on return. False when no digit precedes `end`.
bool previous_run(const std::string& text, std::size_t& begin, std::size_t& end) {
  while (end > 0 && !is_digit(text[end - 1])) --end;
  if (end == 0) return false;
  begin = end;
  while (begin > 0 && is_digit(text[begin - 1])) --begin;
  return true;
}

// Value of the run [begin, end) of `text`. A value above `max` is refused: a
// wrapped value would name a number that is not in the text.
std::uint64_t run_value(const std::string& text, std::size_t begin, std::size_t end,
                        std::uint64_t max) {
  std::uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned digit = unsigned(text[i] - '0');
    if (value > (max - digit) / 10)
      throw error("ERROR: The number " + text.substr(begin, end - begin) + " in '" + text +
                  "' is larger than " + std::to_string(max) +
                  ". Use a smaller number in the name.");
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

int parseUint(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  if (!previous_run(text, begin, end)) return -1;
  return static_cast<int>(run_value(text, begin, end, std::numeric_limits<int>::max()));
}

std::vector<unsigned> parseUints(const std::string& text) {
  std::vector<unsigned> values;
  std::size_t begin = 0, end = text.size();
  while (previous_run(text, begin, end)) {
    values.push_back(
        static_cast<unsigned>(run_value(text, begin, end, std::numeric_limits<unsigned>::max())));
    end = begin;
  }
  return values;
}

std::string lastDigitRun(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  if (!previous_run(text, begin, end)) return std::string();
  while (begin + 1 < end && text[begin] == '0') ++begin;
  return text.substr(begin, end - begin);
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
