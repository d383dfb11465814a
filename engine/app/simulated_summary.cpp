// The summary table of a simulated data set.
#include "app/simulated_summary.hpp"

#include <cstddef>

#include "results/summary.hpp"

namespace velto {

namespace {

// Eleven dashes per column match the width of a header (`%10s` and a blank) and of a value (a
// blank, `%9.3f` and a blank).
void print_rule(std::FILE* out, std::size_t columns) {
  std::fprintf(out, "%-32.32s-", "");
  for (std::size_t c = 0; c < columns; ++c) std::fprintf(out, "-----------");
  std::fprintf(out, "\n");
}

}  // namespace

void printSimulatedSummary(std::FILE* out, const arma::Mat<double>& m,
                           const std::vector<std::string>& names) {
  using column = Summary::column;
  const std::vector<column> list = {column::mean, column::var, column::stddev};
  std::vector<std::string> headers;
  for (const column c : list)
    for (const std::string& h : Summary::column_strs(c)) headers.push_back(h);

  std::fprintf(out, "\nSIMULATED DATA SUMMARIES:\n\n");
  arma::Mat<double> table;
  // The matrix is transposed because `summarize` is handed variables as rows here; its result has
  // one row per variable.
  if (!m.has_nan()) {
    table = Summary::summarize(m.t(), list);
  } else {
    std::fprintf(out, "%s\n", "  NOTE: The summaries are based on complete data only.\n");
    headers.push_back("% Missing");
    table.set_size(m.n_cols, headers.size());
    for (arma::uword j = 0; j < m.n_cols; ++j) {
      const arma::Col<double> column_j = m.col(j);
      // Each column is filtered by itself, so a gap in one variable costs the others no records.
      // Infinities are dropped along with NaN and count as missing.
      const arma::Col<double> observed = column_j.elem(arma::find_finite(column_j));
      // A column without observed values skips `summarize` and shows NaN statistics with 100
      // percent missing.
      if (observed.n_elem == 0)
        table.row(j).head(list.size()).fill(arma::datum::nan);
      else
        table.row(j).head(list.size()) = Summary::summarize(observed.t(), list);
      // With 8 of 10 values observed this gives 20.
      table(j, list.size()) =
          100.0 * (1.0 - static_cast<double>(observed.n_elem) / static_cast<double>(m.n_rows));
    }
  }

  std::fprintf(out, "%-32.32s ", "Variables");
  for (const std::string& h : headers) std::fprintf(out, "%10s ", h.c_str());
  std::fprintf(out, "\n");
  print_rule(out, headers.size());
  // Stops at the shorter of the two, so surplus names or rows are not printed.
  for (std::size_t j = 0; j < names.size() && j < table.n_rows; ++j) {
    std::fprintf(out, "  %-30.30s ", names[j].c_str());
    for (arma::uword c = 0; c < table.n_cols; ++c) std::fprintf(out, " %9.3f ", table(j, c));
    std::fprintf(out, "\n");
  }
  print_rule(out, headers.size());
  std::fflush(out);
}

}  // namespace velto
