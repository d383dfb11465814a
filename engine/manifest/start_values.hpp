#ifndef VELTO_MANIFEST_START_VALUES_HPP
#define VELTO_MANIFEST_START_VALUES_HPP

#include <armadillo>

#include <vector>

namespace velto {
namespace manifest {

/// Fills the missing cells of Y (column `missCols[i]` at rows `missRows[i]`)
/// with the floor of the column's observed mean, whatever the variable's
/// type; a column without an observed cell keeps NaN.
void fillStarts(arma::Mat<double>& Y, const arma::Col<arma::uword>& missCols,
                const std::vector<arma::Col<arma::uword>>& missRows);

}  // namespace manifest
}  // namespace velto

#endif
