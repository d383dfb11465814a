/*
 * Turns per-column type codes and the data matrix into nominal codings: all nominal variables, and
 * separately the incomplete ones with their dummy positions.
 */
#include "manifest/nominal_setup.hpp"

namespace velto {
namespace manifest {

namespace {

arma::Col<double> categories(const arma::Mat<double>& data, int column) {
  const arma::Col<double> values = data.col(static_cast<arma::uword>(column));
  return arma::unique(values.elem(arma::find_finite(values)));
}

}  // namespace

NominalCoding nominalSetup(const arma::Mat<double>& data, const arma::Col<int>& types) {
  NominalCoding out;
  const arma::Col<int> codes = arma::unique(types.elem(arma::find(types > 2)));
  // Types 0, 4, 4, 6 hold the codes 4 and 6, so the data columns are 1 and 3, and column 1 has its
  // dummies at positions 1 and 2.
  out.allNomCols = codes - 3;
  std::vector<int> incomplete;
  for (const int column : out.allNomCols) {
    out.allNomCategories.push_back(categories(data, column));
    if (!data.col(static_cast<arma::uword>(column)).has_nan()) continue;
    incomplete.push_back(column);
    out.nomCategories.push_back(out.allNomCategories.back());
    out.nomDummyPos.emplace_back(arma::find(types == column + 3));
  }
  out.nomCols = arma::Col<int>(incomplete);
  return out;
}

}  // namespace manifest
}  // namespace velto
