#ifndef VELTO_SEM_FRAMEWORK_ESTIMATOR_HPP
#define VELTO_SEM_FRAMEWORK_ESTIMATOR_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// The outcome-side models of one chain as models and sampler see them.
class Estimator {
 public:
  static bool use_autosolver;
  static bool optimize_draws;
};

}  // namespace sem
}  // namespace velto

#endif
