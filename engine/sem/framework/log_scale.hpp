#ifndef VELTO_SEM_FRAMEWORK_LOG_SCALE_HPP
#define VELTO_SEM_FRAMEWORK_LOG_SCALE_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// The log-linear model of a residual variance.
class LogScale {
 public:
  static double trunc_point;
};

}  // namespace sem
}  // namespace velto

#endif
