#ifndef VELTO_SEM_FRAMEWORK_COMPUTE_HPP
#define VELTO_SEM_FRAMEWORK_COMPUTE_HPP

#include <armadillo>

#include <memory>

#include "evaluate/node.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// One computed predictor term: an owning handle to its expression tree;
/// copies share the tree.
using compute = std::shared_ptr<evaluate::node>;

/// Column of data-column, coefficient or row positions.
using index_column = arma::Col<unsigned long long>;

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
