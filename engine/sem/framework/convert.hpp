#ifndef VELTO_SEM_FRAMEWORK_CONVERT_HPP
#define VELTO_SEM_FRAMEWORK_CONVERT_HPP

#include <vector>

#include "evaluate/node.hpp"
#include "sem/framework/compute.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// One owning handle per tree, in order; the handles take ownership of the
/// trees (also of those not yet wrapped when wrapping fails).
std::vector<compute> convert(const std::vector<evaluate::node*>& trees);
/// Each inner list converted likewise.
std::vector<std::vector<compute>> convert(const std::vector<std::vector<evaluate::node*>>& lists);

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
