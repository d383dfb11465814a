#ifndef VELTO_SEM_FRAMEWORK_CONSTRAINT_HPP
#define VELTO_SEM_FRAMEWORK_CONSTRAINT_HPP

#include <cstdint>

namespace velto {
namespace sem {
namespace estimator {

/// A parameter shared by several models, drawn once for all of them.
class constraint {
 public:
  static bool print_debug;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
