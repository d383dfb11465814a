#ifndef VELTO_CORE_LEVELS_HPP
#define VELTO_CORE_LEVELS_HPP

#include <armadillo>

#include <vector>

namespace velto {

/// One flag per column: 1 when the column holds a NaN (infinite values are not
/// missing here), else 0.
std::vector<int> determineMissing(const arma::Mat<double>& data);

/// The level of every column, counted from the top: with n identifiers, 0 is
/// the highest cluster level and n the level of single records; a column's
/// level is the highest one at whose clusters it is constant. -1 flags a column
/// that is constant where observed but missing on some rows of a cluster; no
/// other negative value is ever returned. `identifiers` are the identifier
/// columns in script order. Throws `error` for identifiers with equal numbers of
/// clusters and for identifiers that are not nested.
std::vector<int> determineNLevels(const arma::Mat<double>& data,
                                  const std::vector<int>& identifiers);

}  // namespace velto

#endif
