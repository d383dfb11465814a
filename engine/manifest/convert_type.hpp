#ifndef VELTO_MANIFEST_CONVERT_TYPE_HPP
#define VELTO_MANIFEST_CONVERT_TYPE_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "core/variable.hpp"

namespace velto {

/// The engine's type code of every data column of `vars`, in the order of
/// `data::convert`: 0 continuous (and the intercept and identifiers), 1
/// ordinal, the variable's own index + 3 once per dummy column of a nominal
/// variable. Throws `error` for any other kind of variable.
arma::Col<int> convert_type(const std::vector<std::shared_ptr<data::variable>>& vars);

}  // namespace velto

#endif
