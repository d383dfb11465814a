#ifndef VELTO_MANIFEST_REPORT_TEXT_HPP
#define VELTO_MANIFEST_REPORT_TEXT_HPP

#include <armadillo>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace velto {
namespace manifest {

/// A category value as printed after "#" and in the dummy-code headings: a
/// whole value within the 32-bit range as a decimal integer, any other with
/// "%f" (six decimals).
inline std::string categoryText(const double& value) {
  char buffer[400];
  const bool whole = value >= static_cast<double>(std::numeric_limits<int>::min()) &&
                     value <= static_cast<double>(std::numeric_limits<int>::max()) &&
                     static_cast<double>(static_cast<int>(value)) == value;
  if (whole)
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  else
    std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

/// Category d of the nominal variable of data column `column` among the
/// columns `cols` and their categories `categories`; empty when none matches.
inline std::string nominalCategory(const arma::Col<int>& cols,
                                   const std::vector<arma::Col<double>>& categories,
                                   const int& column, const int& d) {
  for (arma::uword j = 0; j < cols.n_elem; ++j) {
    if (cols[j] != column) continue;
    if (d >= 0 && static_cast<arma::uword>(d) < categories[j].n_elem)
      return categoryText(categories[j][static_cast<arma::uword>(d)]);
    break;
  }
  return std::string();
}

/// The heading of the tables of one level: "Single level" when every
/// record is its own cluster.
inline void levelHeading(FILE* out, const bool& single, const int& level) {
  if (single)
    std::fprintf(out, "%s", "\nSingle level\n------------\n");
  else
    std::fprintf(out, "\nLevel -%2i\n------------\n", level);
}

/// A list of names wrapped at 65 characters per line: a name that would
/// pass the line's end, counted with `indent` more blanks, starts a new
/// line after "\n" and `indent` blanks. Items are a blank and the name, or
/// the name and a blank.
class WrappedNames {
 public:
  WrappedNames(std::size_t indent, bool blankFirst) : indent_(indent), blankFirst_(blankFirst) {}
  void add(const std::string& name) {
    if (text.size() + indent_ > 65 * line_) {
      text += "\n" + std::string(indent_, ' ');
      ++line_;
    }
    text += blankFirst_ ? " " + name : name + " ";
  }
  std::string text;

 private:
  std::size_t indent_;
  bool blankFirst_;
  std::size_t line_ = 1;
};

}  // namespace manifest
}  // namespace velto

#endif
