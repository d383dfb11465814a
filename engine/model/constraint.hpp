#ifndef VELTO_MODEL_CONSTRAINT_HPP
#define VELTO_MODEL_CONSTRAINT_HPP

#include "model/parameter.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace model {

/// One row of a Wald test: a linear combination of estimates and the value
/// it is tested against.
struct contrast {
  std::vector<std::pair<unsigned, double>> coefficients;  ///< (estimate index, coefficient)
  double value = 0.0;
  bool hasValue = false;
};

/// One WALDTEST equality "lhs = rhs" between labelled parameters or values.
class constraint {
 public:
  model::parameter lhs;
  model::parameter rhs;
  std::int32_t lhsIndex = -1;  ///< position of the left estimate; -1 for a value
  std::int32_t rhsIndex = -1;

  /// "lhs = rhs", labels in lower case, values as integers where they are.
  std::string string() const;
  /// The contrast row; `error_debug` "Both Values - No contrast" when both
  /// sides are values.
  contrast compare() const;
};

}  // namespace model
}  // namespace velto

#endif
