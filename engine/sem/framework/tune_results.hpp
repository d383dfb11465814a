#ifndef VELTO_SEM_FRAMEWORK_TUNE_RESULTS_HPP
#define VELTO_SEM_FRAMEWORK_TUNE_RESULTS_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// The acceptance record of one Metropolis proposal after the burn-in.
class tune_results {
 public:
  static bool print_debug;
};

}  // namespace sem
}  // namespace velto

#endif
