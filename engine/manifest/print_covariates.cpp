/*
 * Prints the estimates as one table per sampler, with a row per parameter and a column per summary
 * name. Labels come from parameterNames and values from the summary matrix, and position alone
 * joins them: one row counter runs on through samplers and dummy dimensions. A matrix too small
 * for that walk throws before anything is written, so no partial report is left behind.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "manifest/mi.hpp"
#include "manifest/report_text.hpp"
#include "manifest/sampler_tables.hpp"
#include "results/summary.hpp"

namespace velto {
namespace manifest {
namespace {

// The rule begins on the last character of the 33-character label field; each column then adds
// eleven dashes, the width of its heading cell and the blank after it.
const char* const tableRule = "                                -";
const char* const columnRule = "-----------";

// A table line without values: the label field, then an empty cell per column.
void emptyCells(FILE* out, const char* text, std::size_t columns) {
  std::fprintf(out, "%-32.32s ", text);
  for (std::size_t j = 0; j < columns; ++j) std::fprintf(out, "%10s ", "");
  std::fprintf(out, "%s", "\n");
}

}  // namespace

void MI::printCovariates(FILE* out, std::vector<std::string> names, const Summary& summary) const {
  const std::vector<std::string> heads = summary.colNames();
  const arma::Mat<double> S = summary.summary();
  const std::size_t columns = heads.size();
  if (S.n_cols < columns) throw error_debug("The estimates hold fewer columns than their names.");

  const std::vector<std::vector<std::string>> labels = parameterNames(names);
  std::size_t needed = 0;
  // A first walk, without output, counts the rows the second one will read: 5 labels in 2
  // dimensions need 10. The clamp at 0 stops a negative count from wrapping and matches the print
  // loop, which then does not run.
  forEachSampler(*this, nullptr, [&](const SamplerEntry& s) {
    needed += labels[s.list].size() * static_cast<std::size_t>(std::max(s.dimensions, 0));
  });
  if (S.n_rows < needed)
    throw error_debug("The estimates hold " + std::to_string(S.n_rows) + " rows; the imputation " +
                      "models have " + std::to_string(needed) + " parameters.");

  // A column with any value above 1e7 is printed in exponent form throughout.
  std::vector<const char*> format(columns, " %9.3f ");
  // The row test comes first because an empty column has no maximum.
  for (std::size_t j = 0; j < columns; ++j)
    if (S.n_rows > 0 && S.col(j).max() > 1e7) format[j] = " %9.5e ";

  const std::string cells = std::string(11 * columns, ' ') + "\n";
  uword row = 0;
  forEachSampler(*this, out, [&](const SamplerEntry& s) {
    const uword c = s.column;
    const std::size_t B = static_cast<std::size_t>(s.coefficients);
    const std::size_t T = static_cast<std::size_t>(s.thresholds);
    std::fprintf(out, "\nMissing variable: %-11s\n", columnName(c, names).c_str());
    std::fprintf(out, "\n%-32.32s ", "Parameters");
    for (const std::string& h : heads) std::fprintf(out, "%10s ", h.c_str());
    std::fprintf(out, "\n%s", tableRule);
    for (std::size_t j = 0; j < columns; ++j) std::fprintf(out, "%s", columnRule);
    std::fprintf(out, "%s", "\n");

    const std::vector<std::string>& L = labels[s.list];
    for (int d = 1; d <= s.dimensions; ++d) {
      if (s.dimensions > 1)
        dummyCodeHeading(out, nominalCategory(nomCols, nomCategories, types[c] - 3, d), cells);
      emptyCells(out, "Variances:", columns);
      // `row` is not reset per dimension or sampler, while `r` restarts with each label list.
      // Changing the order of the walk would put estimates beside the wrong labels.
      for (std::size_t r = 0; r < L.size(); ++r, ++row) {
        if (r == L.size() - B - T) emptyCells(out, "Coefficients:", columns);
        if (r == L.size() - T) emptyCells(out, "Thresholds:", columns);
        std::fprintf(out, "  %-30.30s ", L[r].c_str());
        for (std::size_t j = 0; j < columns; ++j) std::fprintf(out, format[j], S(row, j));
        std::fprintf(out, "%s", "\n");
      }
    }
    std::fprintf(out, "%-32.32s ", "");
    for (std::size_t j = 0; j < columns; ++j) std::fprintf(out, "%10s ", "");
    std::fprintf(out, "\n%s", tableRule);
    for (std::size_t j = 0; j < columns; ++j) std::fprintf(out, "%s", columnRule);
    std::fprintf(out, "%s", "\n\n");
  });
}

}  // namespace manifest
}  // namespace velto
