#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_TRUNCATE_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_TRUNCATE_HPP

namespace velto {
namespace sem {
namespace autosolver {

/// Truncation of a scalar conditional.
template <class T>
class _truncate {
 public:
  T lower;
  T upper;
  /// 0 upper bound only, 1 both bounds, 2 lower bound only, 3 no bound.
  unsigned int kind;

  _truncate(const T& lower, const T& upper, const unsigned int& kind)
      : lower(lower), upper(upper), kind(kind) {}
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
