#ifndef VELTO_MANIFEST_FIND_MISSI_HPP
#define VELTO_MANIFEST_FIND_MISSI_HPP

#include <armadillo>

#include <vector>

namespace velto {
namespace manifest {

/// The incomplete columns of a matrix and their missing rows.
struct Missingness {
  /// Columns with at least one cell that is not finite (NaN or infinite), ascending.
  arma::Col<arma::uword> missCols;
  /// Per entry of `missCols`, its rows that are not finite, ascending.
  std::vector<arma::Col<arma::uword>> missRows;
};

Missingness findMissi(const arma::Mat<double>& Y);

}  // namespace manifest
}  // namespace velto

#endif
