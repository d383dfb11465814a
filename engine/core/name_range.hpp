#ifndef VELTO_CORE_NAME_RANGE_HPP
#define VELTO_CORE_NAME_RANGE_HPP

#include <string>
#include <vector>

namespace velto {

/// Expands the name ranges of a word list in place: x1:x5 becomes the words
/// x1 ... x5, x1:+:x5 the one word x1+x2+x3+x4+x5. A term suffix (from the
/// first '@', '$', '%' or '[') applies to every member, or to the joined
/// expression in parentheses. Descending ranges stay as written. Throws
/// `error` for a malformed range, a number above 4294967295 in a name, and a
/// range of more than 1000000 names.
void expand(std::vector<std::string>& words, char range_char);

/// The same on a text of words separated by spaces; the words are joined again
/// with single spaces.
void expand(std::string& text, char range_char);

}  // namespace velto

#endif
