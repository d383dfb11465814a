#ifndef VELTO_SEM_FRAMEWORK_TRANSFORM_HPP
#define VELTO_SEM_FRAMEWORK_TRANSFORM_HPP

#include <armadillo>

#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"

namespace velto {
namespace evaluate {
class yjt_lambda;
}  // namespace evaluate
}  // namespace velto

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

  /// When the inverse is the Yeo-Johnson inverse of the column itself at a
  /// lambda that keeps a memo: what `inv` gives over the `n` values at `x`,
  /// bit for bit and with the memo learning the same pairs, written to `out`
  /// without an allocation, and true. Otherwise false, nothing written.
  bool inv_into(const double* x, arma::uword n, double* out) const;
  /// Whether the forward expression gives back exactly the values the
  /// inverse took, as long as nothing else is transformed in between: no
  /// transformation, or a Yeo-Johnson pair whose lambda keeps a memo.
  bool round_trips() const;
};

/// Whether `tree` is the bare reference to data column 0, the column a
/// transformation is applied to.
bool is_outcome_column(const evaluate::node& tree);

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
