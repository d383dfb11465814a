#ifndef VELTO_SEM_MODELS_MULTI_HPP
#define VELTO_SEM_MODELS_MULTI_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// A multivariate residual block.
class Multi {
 public:
  static std::int32_t max_iter;
};

}  // namespace sem
}  // namespace velto

#endif
