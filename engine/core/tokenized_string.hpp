#ifndef VELTO_CORE_TOKENIZED_STRING_HPP
#define VELTO_CORE_TOKENIZED_STRING_HPP

#include <string>
#include <vector>

namespace velto {

/// A name cut into maximal runs of digits and of other characters, so that
/// names compare run by run: x01, X1 and x0001 are the same name.
class tokenized_string {
 public:
  class token {
   public:
    bool is_number;    ///< a digit run (its text is then the value in decimal)
    std::string text;  ///< the run, digits without leading zeros

    token(bool number, std::string t) : is_number(number), text(std::move(t)) {}

    /// Digit runs compare by value; other runs as texts trimmed of blanks,
    /// ignoring letter case.
    bool operator==(const token& other) const;
    bool operator!=(const token& other) const { return !(*this == other); }
  };

  std::vector<token> tokens;
  std::string text;

  /// Throws the `toUint` error for a digit run above 4294967295.
  explicit tokenized_string(const std::string& s);

  /// Same number of runs, pairwise equal.
  bool operator==(const tokenized_string& other) const;
  bool operator!=(const tokenized_string& other) const { return !(*this == other); }
};

}  // namespace velto

#endif
