#ifndef VELTO_RESULTS_VALUE_CELL_HPP
#define VELTO_RESULTS_VALUE_CELL_HPP

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <vector>

#include "results/summary.hpp"

namespace velto {
namespace sem {
namespace report {

/// One statistic cell of an estimates table: " %9.3f ", or "---" where the
/// statistic is undefined (the N_Eff, PSR and ChiSq of a parameter whose
/// draws never move), as for the statistics the report leaves out.
inline void value_cell(std::FILE* out, double value) {
  if (std::isfinite(value))
    std::fprintf(out, " %9.3f ", value);
  else
    std::fprintf(out, " %9s ", "---");
}

/// Per summary row: the value at which the parameter is held, its draws the
/// same in every iteration of every chain (a fixed or held parameter; a
/// sampled one always moves); NaN for every other row. Empty for a Summary
/// of ready-made columns.
inline std::vector<double> held_values(const Summary& summary) {
  if (!summary.names.empty() || summary.chains.empty()) return {};
  const arma::uword rows = summary.chains.front().n_rows;
  for (const arma::Mat<double>& chain : summary.chains)
    if (chain.n_rows != rows) return {};
  std::vector<double> held(rows, arma::datum::nan);
  for (arma::uword r = 0; r < rows; ++r) {
    const arma::Mat<double>& first_chain = summary.chains.front();
    if (first_chain.n_cols == 0) continue;
    const double first = first_chain(r, 0);
    if (!std::isfinite(first)) continue;
    bool same = true;
    for (const arma::Mat<double>& chain : summary.chains) {
      for (arma::uword t = 0; same && t < chain.n_cols; ++t) same = chain(r, t) == first;
      if (!same) break;
    }
    if (same) held[r] = first;
  }
  return held;
}

}  // namespace report
}  // namespace sem
}  // namespace velto

#endif
