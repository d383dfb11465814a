#ifndef VELTO_MANIFEST_NOMINAL_SETUP_HPP
#define VELTO_MANIFEST_NOMINAL_SETUP_HPP

#include <armadillo>

#include <vector>

namespace velto {
namespace manifest {

/// The codings of the nominal variables among the imputation columns.
struct NominalCoding {
  /// Data column of every incomplete nominal variable, ascending.
  arma::Col<int> nomCols;
  /// Data column of every nominal variable, ascending.
  arma::Col<int> allNomCols;
  /// Per entry of `nomCols`, the positions of its dummy columns among the imputation columns.
  std::vector<arma::Col<arma::uword>> nomDummyPos;
  /// Per entry of `nomCols`, its distinct observed values, ascending.
  std::vector<arma::Col<double>> nomCategories;
  /// Per entry of `allNomCols`, its distinct observed values, ascending.
  std::vector<arma::Col<double>> allNomCategories;
};

/// `types` holds one type code per imputation column (intercept not
/// included): 0 continuous, 1 ordinal, the variable's data column + 3 for each
/// dummy column of a nominal variable. A nominal variable is incomplete when
/// its category column in `data` has a missing (NaN) cell.
NominalCoding nominalSetup(const arma::Mat<double>& data, const arma::Col<int>& types);

}  // namespace manifest
}  // namespace velto

#endif
