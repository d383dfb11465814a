#ifndef VELTO_CORE_DIGITS_HPP
#define VELTO_CORE_DIGITS_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace velto {

/// Value of the last run of decimal digits in `text`; -1 when it holds no digit.
/// Signs are not digits: "x-5" gives 5. A run above the largest int throws
/// `error` naming the text.
int parseUint(const std::string& text);

/// Values of every run of decimal digits, the last run first; empty when the
/// text holds no digit. A run above 4294967295 throws `error` naming the text.
std::vector<unsigned> parseUints(const std::string& text);

/// The last run of decimal digits in `text` without its leading zeros ("0" for
/// a run of zeros), of any length; empty when the text holds no digit.
std::string lastDigitRun(const std::string& text);

/// Locates digit run `count` (counted from the end) of a name whose runs are
/// `numbers` (as given by parseUints): searches backwards for the decimal forms
/// of numbers[0], ..., numbers[count], each search ending before the previous
/// match. Returns the position of the last match, or npos when one is missing.
std::size_t rfind_vec(const std::string& text, const std::vector<unsigned>& numbers,
                      std::uint64_t count);

/// Number of decimal digits of a non-negative value; 0 for a negative one.
unsigned numberOfDigits(int value);

}  // namespace velto

#endif
