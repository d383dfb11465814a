/*
 * Cuts the text of a RANDOMEFFECT statement into four trimmed fields and joins them back into one
 * line. The constructor locates the separators in the whole text and rejects a wrong shape before
 * it cuts anything. An intercept is kept as an empty predictor, which fullline() turns back into a
 * word.
 */
#include "core/random_effect.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <locale>

namespace velto {

namespace {

// substr that clips a start past the end to the empty text.
std::string clipped(const std::string& s, std::size_t pos,
                    std::size_t len = std::string::npos) {
  return pos >= s.size() ? std::string() : s.substr(pos, len);
}

// The classic locale keeps the set of trimmed characters independent of the global locale.
std::string trimmed(const std::string& s) {
  return boost::algorithm::trim_copy(s, std::locale::classic());
}

}  // namespace

random_effect::random_effect(const std::string& statement) {
  const std::string& s = statement;
  const auto npos = std::string::npos;

  // Exactly one "=" is required, so "a = b = c" is refused.
  const std::size_t eq = s.find('=');
  const bool two_pieces = eq != npos && s.find('=', eq + 1) == npos;
  const std::size_t bar = s.rfind('|');
  const std::size_t open = s.rfind('[');
  const std::size_t close = s.rfind(']');

  // A missing "]" is tolerated: the identifier then runs to the end.
  if (!two_pieces || open == npos || (close != npos && open > close)) {
    throw error(
        "ERROR: RANDOMEFFECT command not correctly specified.\n"
        "       Command must be the following form:\n\n"
        "       new name = outcome | predictor[identifier]\n\n"
        "       Problem command: " +
        s);
  }

  const std::string left = s.substr(0, eq);
  const std::string right = s.substr(eq + 1);
  name = trimmed(left);

  // Without a "|" the effect is an intercept: the predictor stays empty.
  if (bar == npos) {
    // Searched again because `open` counts from the start of s, not of `right`.
    outcome = trimmed(right.substr(0, right.rfind('[')));
  } else {
    outcome = trimmed(right.substr(0, right.rfind('|')));
    // For "b = y | x[id]" bar is 6 and open is 9, so the two characters from 7 on, " x", give "x".
    predictor = open > bar ? trimmed(clipped(s, bar + 1, open - bar - 1))
                           : trimmed(clipped(s, bar + 1));
  }
  if (predictor == "1" || iequals(predictor, "Intercept")) {
    predictor.clear();
  }

  // The check above ensures that close lies after open, so the unsigned length cannot wrap.
  identifier = close == npos ? trimmed(clipped(s, open + 1))
                             : trimmed(clipped(s, open + 1, close - open - 1));
}

std::string random_effect::fullline() const {
  if (predictor.empty()) {
    return name + " = " + outcome + " | Intercept[" + identifier + "]";
  }
  return name + " = " + outcome + " | " + predictor + "[" + identifier + "]";
}

}  // namespace velto
