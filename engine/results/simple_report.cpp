// The "Conditional Effects" table of one outcome model in the estimates.

#include "sem/sampler/mcmc.hpp"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model.hpp"

namespace velto {
namespace sem {
namespace {

const char* const rule = "                                -";
// Eleven dashes match the width of one "%10s " cell, so the rule grows by one of these per
// statistics column.
const char* const dashes = "-----------";
// Labels shorter than this stay on one line. It equals the field width of the first label line, so
// the two should change together.
constexpr std::size_t label_width = 30;

using name_lookup = std::function<std::vector<std::string>(arma::uword)>;

// The names the model's fixed terms give data column `c`, one per term
// holding it, in term order.
std::vector<std::string> term_names(const Model& model, arma::uword c) {
  std::vector<std::string> out;
  for (const model::anyVariable& term : model.fixed) {
    const std::vector<unsigned> columns = term.indicator();
    for (std::size_t p = 0; p < columns.size(); ++p) {
      // The first position that holds the column decides, and the break below limits each term to
      // one name. A term with fewer names than columns may add none, so the result can be empty.
      if (columns[p] != c) continue;
      const std::vector<std::string> names = term.names();
      if (p < names.size()) out.push_back(names[p]);
      break;
    }
  }
  return out;
}

void empty_cells(FILE* out, arma::uword n) {
  for (arma::uword j = 0; j < n; ++j) std::fprintf(out, "%10s ", "");
}

// Prints one effect as a label, an intercept row, a slope row and a blank row. The label names the
// focal variable and then the values at which the other variables are held. `names_of` is asked
// about data column indexes and may return no name or several.
void print_block(FILE* out, const SimpleSlopes& effect, const name_lookup& names_of,
                 const arma::Mat<double>& statistics) {
  if (statistics.n_rows != 2)
    throw error_debug("Conditional effect printed from " + std::to_string(statistics.n_rows) +
                      " rows of statistics instead of 2.");
  const arma::uword c = statistics.n_cols;

  const std::vector<std::string> focal_names = names_of(effect.focal);
  // When several terms hold the focal column, the name of the last one is used; with no name the
  // label starts at the bar.
  std::string label = (focal_names.empty() ? std::string() : focal_names.back()) + " |";
  for (arma::uword j = 0; j < effect.xind.n_elem; ++j) {
    // One index serves three lookups: the type, the held value and, through names_of, the
    // variable's name.
    const arma::uword k = effect.xind[j];
    const sstype type = effect.types[k];
    if (type == sstype::none) continue;
    const double v = effect.values[k];
    std::string piece;
    // Each name of the column is written with its own "@", so a column held by two terms shows
    // both names before the single value.
    for (const std::string& name : names_of(k)) piece += " " + name + " @ ";
    // In standard deviation units a positive value gets a plus sign and a nonzero one the SD
    // suffix. Zero is written without either.
    if (type == sstype::sd && v > 0) piece += "+";
    piece += simpleValueText(v);
    if (type == sstype::sd && v != 0) piece += " SD";
    // A comma marks where the label breaks onto its next line.
    if (label.size() + piece.size() < label_width) {
      label += piece;
    } else {
      // The whole label is measured, not its last line. With 20 characters so far, a piece of 9
      // still joins (29) but one of 10 breaks (30). After one break the label is over the limit,
      // so each later piece gets a line of its own.
      label += "," + piece;
    }
  }

  // A label this short had no break added above, so it can be printed without looking for commas.
  if (label.size() < label_width) {
    std::fprintf(out, "  %-30.30s ", label.c_str());
    empty_cells(out, c);
    std::fprintf(out, "\n");
  } else {
    std::size_t start = 0;
    bool first = true;
    while (true) {
      const std::size_t comma = label.find(',', start);
      const std::string part = label.substr(start, comma == std::string::npos ? std::string::npos
                                                                              : comma - start);
      // Both formats take up 33 characters, 2 + 30 + 1 and 8 + 24 + 1, so the cells stay aligned
      // while continuation lines are indented. The precision cuts off a part that is too long.
      std::fprintf(out, first ? "  %-30.30s " : "        %-24.24s ", part.c_str());
      empty_cells(out, c);
      std::fprintf(out, "\n");
      first = false;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  // The format is chosen per column, so one entry beyond ten million in either row switches both
  // rows of that column to scientific notation. NaN fails both comparisons and keeps the fixed
  // format.
  std::vector<const char*> formats(c, " %9.3f ");
  for (arma::uword j = 0; j < c; ++j) {
    if (std::fabs(statistics(0, j)) > 10000000.0 || std::fabs(statistics(1, j)) > 10000000.0)
      formats[j] = " %9.5e ";
  }
  const char* const rows[2] = {"  Intercept", "  Slope"};
  for (arma::uword r = 0; r < 2; ++r) {
    std::fprintf(out, "  %-30.30s ", rows[r]);
    for (arma::uword j = 0; j < c; ++j) std::fprintf(out, formats[j], statistics(r, j));
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "%-32.32s ", "");
  empty_cells(out, c);
  std::fprintf(out, "\n");
}

}  // namespace

void SimpleSlopes::print(FILE* out, const Model& model, const arma::Mat<double>& statistics) const {
  print_block(out, *this, [&](arma::uword c) { return term_names(model, c); }, statistics);
}

void SimpleSlopes::print(FILE* out, const std::vector<std::string>& names,
                         const arma::Mat<double>& statistics) const {
  print_block(
      out, *this,
      [&](arma::uword c) {
        // A column beyond the list gets no name instead of an out-of-range read.
        return c < names.size() ? std::vector<std::string>{names[c]} : std::vector<std::string>{};
      },
      statistics);
}

// Returns the number of statistics rows that the model's effects take up, two per slope, or 0 when
// there is nothing to print. With a null stream it only counts, so a caller can learn the number
// first. Only the first group whose model matches is used.
int Mcmc::printSimpleSlopes(FILE* out, const unsigned& model_index, const Model& model,
                            const arma::Mat<double>& statistics,
                            const std::vector<std::string>& column_names) const {
  if (simple_list.empty() || !outcomes) return 0;
  const SimpleGroup* group = nullptr;
  for (const SimpleGroup& g : simple_list) {
    if (g.model == model_index) {
      group = &g;
      break;
    }
  }
  if (group == nullptr) return 0;
  const int count = 2 * static_cast<int>(group->slopes.size());
  if (out == nullptr) return count;
  // Surplus rows are accepted and ignored; too few would make the row pairs taken below run past
  // the matrix.
  if (statistics.n_rows < static_cast<arma::uword>(count))
    throw error_debug("Conditional effects of model " + std::to_string(model_index) + " need " +
                      std::to_string(count) + " rows of statistics; " +
                      std::to_string(statistics.n_rows) + " given.");

  std::fprintf(out, "\n\n\n%-32.32s ", "Conditional Effects");
  // The heading takes its columns from column_names while the body takes them from `statistics`,
  // so both need the same count for the table to line up.
  for (const std::string& name : column_names) std::fprintf(out, "%10s ", name.c_str());
  std::fprintf(out, "\n%s", rule);
  for (std::size_t j = 0; j < column_names.size(); ++j) std::fprintf(out, "%s", dashes);
  std::fprintf(out, "\n");

  bool any_sd = false;
  for (std::size_t r = 0; r < group->slopes.size(); ++r) {
    const SimpleSlopes& effect = group->slopes[r];
    // Effect r owns rows 2r (intercept) and 2r + 1 (slope): the third effect reads rows 4 and 5.
    effect.print(out, model, statistics.rows(2 * r, 2 * r + 1));
    any_sd = any_sd || effect.isSD();
  }

  std::fprintf(out, "%s", rule);
  for (std::size_t j = 0; j < column_names.size(); ++j) std::fprintf(out, "%s", dashes);
  std::fprintf(out, "\n\n");
  std::fprintf(out,
               "                                NOTE: Intercepts are computed by setting all "
               "predictors\n");
  std::fprintf(out,
               "                                      not involved in the conditional effect to "
               "zero.\n");
  // The note on centering is printed only when levels differs from 1 and at least one printed
  // effect reports isSD().
  if (levels != 1 && any_sd) {
    std::fprintf(out, "\n");
    std::fprintf(out,
                 "                                NOTE: Standard deviation units are determined "
                 "by\n");
    std::fprintf(out,
                 "                                      centering. Group mean centering uses a "
                 "within-\n");
    std::fprintf(out,
                 "                                      cluster standard deviation, and grand "
                 "mean\n");
    std::fprintf(out,
                 "                                      centering uses a total standard "
                 "deviation.\n");
  }
  return count;
}

}  // namespace sem
}  // namespace velto
