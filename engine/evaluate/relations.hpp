#ifndef VELTO_EVALUATE_RELATIONS_HPP
#define VELTO_EVALUATE_RELATIONS_HPP

// The comparisons and logical operators of the expression language, shared
// by scalar and column-wise evaluation so that both treat values and missing
// values alike.

#include <cmath>
#include <limits>

#include "evaluate/operations.hpp"

namespace velto {
namespace evaluate {

/// Value of a comparison or logical operator (codes 6 to 13, see isLogic) of
/// l and r: 1 where it holds, 0 where not, and missing where either side is
/// missing (so "or" with one true side and one missing side is missing). Any
/// non-zero value counts as true for "and" and "or". Called with a constant
/// code inside a loop, the dispatch folds away.
inline double relation(operations code, double l, double r) {
  if (std::isnan(l) || std::isnan(r)) return std::numeric_limits<double>::quiet_NaN();
  bool holds = false;
  switch (code) {
    case OP_EQUAL: holds = l == r; break;
    case OP_NOT_EQUAL: holds = l != r; break;
    case OP_LESS: holds = l < r; break;
    case OP_GREATER: holds = l > r; break;
    case OP_GREATER_EQUAL: holds = l >= r; break;
    case OP_LESS_EQUAL: holds = l <= r; break;
    case OP_AND: holds = l != 0.0 && r != 0.0; break;
    default: holds = l != 0.0 || r != 0.0; break;  // OP_OR
  }
  return holds ? 1.0 : 0.0;
}

}  // namespace evaluate
}  // namespace velto

#endif
