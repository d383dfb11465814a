#ifndef VELTO_SEM_FRAMEWORK_OUTCOME_HPP
#define VELTO_SEM_FRAMEWORK_OUTCOME_HPP

#include <cstdint>

namespace velto {
namespace sem {
namespace estimator {

/// The base of every outcome model, PARAMETER object and generated parameter.
class Outcome {
 public:
  static bool ess_sampler;
  static std::int32_t ess_max_niter;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
