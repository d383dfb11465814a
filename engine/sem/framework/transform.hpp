#ifndef VELTO_SEM_FRAMEWORK_TRANSFORM_HPP
#define VELTO_SEM_FRAMEWORK_TRANSFORM_HPP

#include <armadillo>

#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// Forward and inverse transformation of an outcome column. The trees belong
/// to the model's transformation pair, which must outlive this value.
class transform {
 public:
  const evaluate::node* forward = nullptr;
  const evaluate::node* inverse = nullptr;
  bool identity = true;

  /// No transformation.
  transform() = default;
  /// The trees of `pair`, or no transformation when the pair is the identity.
  explicit transform(const evaluate::pair& pair);

  /// The forward expression over `x` as a one-column data matrix; a copy of
  /// `x` under the identity flag. `error_debug` without a tree.
  arma::Col<double> fun(const arma::Col<double>& x) const;
  /// The inverse expression likewise.
  arma::Col<double> inv(const arma::Col<double>& x) const;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
