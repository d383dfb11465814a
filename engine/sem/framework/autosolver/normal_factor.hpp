#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_FACTOR_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_FACTOR_HPP

#include <armadillo>

#include <functional>
#include <type_traits>
#include <utility>

namespace velto {
namespace sem {
namespace autosolver {

class normal;

/// One model's factor of the column conditional a solver folds: the incoming
/// conditional times the model's likelihood of the column. A model may give
/// it by value or in place; the in-place form writes into a conditional the
/// fold holds across draws, so a sweep takes no new columns.
class normal_factor {
 public:
  /// (data, in) to the combined conditional; an empty `in` asks for the
  /// model's own prediction.
  using by_value = std::function<normal(const arma::Mat<double>&, const normal&)>;
  /// (data, in, out): the same numbers written into `out`, which may be `in`
  /// itself (every element is read before it is written) and is resized only
  /// when its length differs.
  using in_place = std::function<void(const arma::Mat<double>&, const normal&, normal&)>;

  normal_factor() = default;
  /// Any callable of the by-value form.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, normal_factor> &&
                                              std::is_constructible_v<by_value, F>>>
  normal_factor(F&& f) : value_(std::forward<F>(f)) {}  // NOLINT: callables convert

  /// A factor given in place; the by-value form writes into a new conditional.
  static normal_factor updating(in_place update);

  /// The combined conditional, by value.
  normal operator()(const arma::Mat<double>& data, const normal& in) const;
  /// The combined conditional written into `out` (which may be `in`).
  void apply(const arma::Mat<double>& data, const normal& in, normal& out) const;

  explicit operator bool() const { return value_ || update_; }

 private:
  by_value value_;
  in_place update_;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
