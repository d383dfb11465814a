#ifndef VELTO_CORE_REAL_PARSER_HPP
#define VELTO_CORE_REAL_PARSER_HPP

#include <boost/spirit/include/qi_numeric.hpp>
#include <boost/spirit/include/qi_parse.hpp>

#include "core/blank.hpp"

namespace velto {

/// Reads one real number at `p` with Spirit Qi's default real policies (sign,
/// decimals, exponent, nan and inf in any case). On success advances `p` past
/// it; on failure leaves `p` unchanged.
inline bool parse_real(const char*& p, const char* end, double& value) {
  return boost::spirit::qi::parse(p, end, boost::spirit::qi::double_, value);
}

/// True when [p, end) is one real number with optional blanks around it.
inline bool parse_whole_real(const char* p, const char* end, double& value) {
  p = skip_blanks(p, end);
  if (!parse_real(p, end, value)) return false;
  return skip_blanks(p, end) == end;
}

}  // namespace velto

#endif
