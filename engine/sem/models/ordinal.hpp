#ifndef VELTO_SEM_MODELS_ORDINAL_HPP
#define VELTO_SEM_MODELS_ORDINAL_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// Categorical model; its coefficient prior is run-wide.
class Ordinal {
 public:
  static double priBeta;
};

}  // namespace sem
}  // namespace velto

#endif
