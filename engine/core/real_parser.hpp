#ifndef VELTO_CORE_REAL_PARSER_HPP
#define VELTO_CORE_REAL_PARSER_HPP

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <boost/spirit/include/qi_numeric.hpp>
#include <boost/spirit/include/qi_parse.hpp>

#include "core/blank.hpp"

namespace velto {

namespace detail {

/// The correctly rounded value of [b, e), a number that Spirit Qi's real
/// parser matched whole and read as `approx`. Qi decides the grammar; its own
/// arithmetic can be one unit in the last place off, so the digits are
/// converted again.
inline double correctly_rounded(const char* b, const char* e, double approx) {
  if (*b == '+') ++b;  // from_chars takes no plus sign
  const char* s = *b == '-' ? b + 1 : b;
  if (s != e && (*s == 'n' || *s == 'N' || *s == 'i' || *s == 'I')) return approx;  // nan, inf
  double value;
  const std::from_chars_result r = std::from_chars(b, e, value);
  if (r.ptr != e) return approx;  // cannot happen for a text Qi matched
  if (r.ec == std::errc()) return value;
  if (r.ec != std::errc::result_out_of_range) return approx;
  // Beyond the largest double the value rounds to infinity, below half the
  // smallest subnormal to zero; Qi's reading tells the two apart.
  return std::copysign(std::fabs(approx) >= 1 ? std::numeric_limits<double>::infinity() : 0.0,
                       approx);
}

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10u; }

}  // namespace detail

/// Reads one real number at `p` in the grammar of Spirit Qi's default real
/// policies (sign, decimals, exponent, nan and inf in any case), correctly
/// rounded. On success advances `p` past it; on failure leaves `p` unchanged.
inline bool parse_real(const char*& p, const char* end, double& value) {
  // The common plain decimal, [-]digits[.digits] of at most 19 digits and no
  // exponent, is read by Qi whole (its 64-bit accumulator holds the digits),
  // so it goes straight to the conversion.
  const char* q = p;
  const bool negative = q != end && *q == '-';
  if (negative) ++q;
  const char* const digits = q;
  std::uint64_t significand = 0;  // wraps beyond 19 digits, unused then
  while (q != end && detail::is_digit(*q)) significand = 10 * significand + unsigned(*q++ - '0');
  std::ptrdiff_t n_digits = q - digits, n_frac = 0;
  if (q != end && *q == '.') {
    const char* const frac = ++q;
    while (q != end && detail::is_digit(*q)) significand = 10 * significand + unsigned(*q++ - '0');
    n_frac = q - frac;
    n_digits += n_frac;
  }
  if (n_digits > 0 && n_digits <= 19 && (q == end || (*q != 'e' && *q != 'E'))) {
    if (n_digits <= 15) {
      // Up to 15 digits and a power of ten up to 1e15 are exact doubles, so
      // the one division rounds correctly.
      static constexpr double pow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double v = double(significand) / pow10[n_frac];
      value = negative ? -v : v;
      p = q;
      return true;
    }
    const std::from_chars_result r = std::from_chars(p, q, value);
    if (r.ec == std::errc() && r.ptr == q) {
      p = q;
      return true;
    }
  }

  const char* const start = p;
  double approx;
  if (!boost::spirit::qi::parse(p, end, boost::spirit::qi::double_, approx)) {
    p = start;
    return false;
  }
  value = detail::correctly_rounded(start, p, approx);
  return true;
}

/// True when [p, end) is one real number with optional blanks around it.
inline bool parse_whole_real(const char* p, const char* end, double& value) {
  p = skip_blanks(p, end);
  if (!parse_real(p, end, value)) return false;
  return skip_blanks(p, end) == end;
}

}  // namespace velto

#endif
