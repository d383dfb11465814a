#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_COMPUTATION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_COMPUTATION_HPP

#include <armadillo>

#include <cstdint>
#include <memory>

#include "evaluate/node.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// Column of data-column or coefficient positions.
using index_column = arma::Col<unsigned long long>;

/// One computed term of a model's linear predictor, handed to a solution.
/// For a product solution the node is the term with the focal variable
/// already factored out; for a parameter solution it is the whole term.
struct computation {
  /// Marks a term without a coefficient of its own.
  static constexpr std::uint32_t none = 4294967295u;

  std::shared_ptr<evaluate::node> node;
  /// Position of the term's coefficient in the coefficient column, or `none`.
  std::uint32_t index = none;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
