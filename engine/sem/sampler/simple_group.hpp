#ifndef VELTO_SEM_SAMPLER_SIMPLE_GROUP_HPP
#define VELTO_SEM_SAMPLER_SIMPLE_GROUP_HPP

#include <cstdint>
#include <vector>

#include "sem/sampler/simple_slopes.hpp"

namespace velto {
namespace sem {

/// The conditional effects of one model, in request order.
struct SimpleGroup {
  std::vector<SimpleSlopes> slopes;
  /// Position of the model in the model list and in the outcome set.
  std::uint32_t model = 0;
};

}  // namespace sem
}  // namespace velto

#endif
