/*
 * Scans a matrix column by column, skipping complete columns and pushing to both lists together,
 * so that entry i of each describes the same column.
 */
#include "manifest/find_missi.hpp"

namespace velto {
namespace manifest {

Missingness findMissi(const arma::Mat<double>& Y) {
  Missingness out;
  std::vector<arma::uword> cols;
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    arma::Col<arma::uword> rows = arma::find_nonfinite(Y.col(c));
    if (rows.is_empty()) continue;
    cols.push_back(c);
    out.missRows.push_back(std::move(rows));
  }
  out.missCols = arma::Col<arma::uword>(cols);
  return out;
}

}  // namespace manifest
}  // namespace velto
