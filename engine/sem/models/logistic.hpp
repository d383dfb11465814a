#ifndef VELTO_SEM_MODELS_LOGISTIC_HPP
#define VELTO_SEM_MODELS_LOGISTIC_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// Categorical model; its coefficient prior is run-wide.
class Logistic {
 public:
  static double priBeta;
};

}  // namespace sem
}  // namespace velto

#endif
