/*
 * Turns a nominal column into 0/1 indicator columns. The distinct values are collected and sorted,
 * a reference may be moved to the front, and the resulting list fixes the order of the indicators.
 * The same missing-value code has to be used in both steps, or missing rows could become
 * categories.
 */
#include "core/dummy_coding.hpp"

#include "core/error.hpp"

#include <algorithm>
#include <cmath>

namespace velto {

namespace {

bool is_missing(double v, double missing_code) {
  return std::isfinite(missing_code) ? v == missing_code : !std::isfinite(v);
}

}  // namespace

arma::Col<double> dummyvalues(const arma::Col<double>& column, double missing_code) {
  std::vector<double> kept;
  kept.reserve(column.n_elem);
  if (std::isfinite(missing_code)) {
    // NaN beside a finite code empties the list, which `dummycode` then refuses.
    if (column.has_nan()) return arma::Col<double>();
    for (double v : column) {
      if (v != missing_code) kept.push_back(v);
    }
  } else {
    for (double v : column) {
      if (std::isfinite(v)) kept.push_back(v);
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return arma::Col<double>(kept);
}

std::vector<double> dummyvalues(const arma::Col<double>& column, double reference,
                                double missing_code) {
  const arma::Col<double> values = dummyvalues(column, missing_code);
  std::vector<double> out(values.begin(), values.end());
  if (!std::isfinite(reference)) return out;
  const auto at = std::find(out.begin(), out.end(), reference);
  if (at == out.end()) throw error_debug("Could not find reference");
  // Rotating keeps the others ascending: 1, 2, 3 with reference 3 becomes 3, 1, 2, where a swap
  // would give 3, 2, 1.
  std::rotate(out.begin(), at, at + 1);
  return out;
}

arma::Mat<double> dummycode(const arma::Col<double>& column, const std::vector<double>& categories,
                            double missing_code) {
  if (categories.empty()) throw error_debug("No nominal values!");
  const arma::uword n_codes = categories.size() - 1;
  arma::Mat<double> codes(column.n_elem, n_codes, arma::fill::zeros);
  for (arma::uword r = 0; r < column.n_elem; ++r) {
    const double v = column[r];
    if (is_missing(v, missing_code)) {
      codes.row(r).fill(missing_code);
      continue;
    }
    for (arma::uword i = 0; i < n_codes; ++i) {
      // Column i stands for category i + 1, so a reference row stays all zeros.
      if (v == categories[i + 1]) codes(r, i) = 1.0;
    }
  }
  return codes;
}

}  // namespace velto
