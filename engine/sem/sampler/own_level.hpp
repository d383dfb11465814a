#ifndef VELTO_SEM_SAMPLER_OWN_LEVEL_HPP
#define VELTO_SEM_SAMPLER_OWN_LEVEL_HPP

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

/// The sampler's own level of a level index. Variable descriptors and models
/// count levels from the top (0 the highest cluster level, `levels` - 1 the
/// data rows); the sampler's per-level tables count from the bottom (0 the
/// data rows, 1 level-2 clusters, 2 level-3 clusters). Both directions map by
/// the same reflection, so this converts either way. `error_debug` when the
/// index is not a level of an analysis with `levels` levels.
inline unsigned ownLevel(const unsigned& levels, const unsigned& level_index) {
  if (level_index >= levels)
    throw error_debug("Level index " + std::to_string(level_index) +
                      " is outside an analysis of " + std::to_string(levels) +
                      " levels.");
  return levels - 1 - level_index;
}

}  // namespace sem
}  // namespace velto

#endif
