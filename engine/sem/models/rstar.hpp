#ifndef VELTO_SEM_MODELS_RSTAR_HPP
#define VELTO_SEM_MODELS_RSTAR_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// Categorical model; its coefficient prior is run-wide.
class Rstar {
 public:
  static double priBeta;
};

}  // namespace sem
}  // namespace velto

#endif
