/*
 * Cuts a name into alternating runs of digits and other characters and compares names run by run.
 * The constructor normalises the digit runs, so equality needs only the token lists.
 */
#include "core/tokenized_string.hpp"

#include "core/blank.hpp"
#include "core/letter_case.hpp"
#include "core/number_parse.hpp"

namespace velto {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

tokenized_string::tokenized_string(const std::string& s) : text(s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const bool digits = is_digit(s[i]);
    std::size_t j = i + 1;
    while (j < s.size() && is_digit(s[j]) == digits) ++j;
    std::string run = s.substr(i, j - i);
    if (digits) {
      // Going through the number drops leading zeros: "x0012" becomes "x" and "12".
      const unsigned value = toUint(run.data(), run.data() + run.size());
      tokens.emplace_back(true, std::to_string(value));
    } else {
      tokens.emplace_back(false, std::move(run));
    }
    i = j;
  }
}

bool tokenized_string::token::operator==(const token& other) const {
  if (is_number && other.is_number)
    return toUint(text.data(), text.data() + text.size()) ==
           toUint(other.text.data(), other.text.data() + other.text.size());
  // Trimming makes "x 1" equal to "X1". A digit run never matches a run of other characters here.
  return iequals(trim_blanks(text), trim_blanks(other.text));
}

bool tokenized_string::operator==(const tokenized_string& other) const {
  // A leading blank before a digit forms a run of its own, so " 1" and "1" differ in count.
  if (tokens.size() != other.tokens.size()) return false;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i] != other.tokens[i]) return false;
  return true;
}

}  // namespace velto
