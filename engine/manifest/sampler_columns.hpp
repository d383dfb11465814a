#ifndef VELTO_MANIFEST_SAMPLER_COLUMNS_HPP
#define VELTO_MANIFEST_SAMPLER_COLUMNS_HPP

#include <algorithm>
#include <vector>

#include "manifest/level.hpp"

namespace velto {
namespace manifest {

/// The first working column of every sampler of `level`, in variable order:
/// the level's Y columns with the further dummy columns of each nominal
/// sampler left out.
inline std::vector<int> samplerColumns(const Level& level) {
  const std::vector<int> Y = level.getY();
  std::vector<int> out;
  for (std::size_t k = 0; k < Y.size();) {
    out.push_back(Y[k]);
    k += static_cast<std::size_t>(std::max(level.getNCount(static_cast<int>(out.size() - 1)), 1));
  }
  return out;
}

}  // namespace manifest
}  // namespace velto

#endif
