#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_SOLVER_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_SOLVER_HPP

#include <armadillo>

#include <functional>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/autosolver/computation.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/normal_factor.hpp"

namespace velto {
namespace sem {
namespace autosolver {

namespace detail {
/// A factor of a T conditional; column conditionals may be folded in place.
template <class T>
struct factor_of {
  using type = std::function<T(const arma::Mat<double>&, const T&)>;
};
template <>
struct factor_of<normal> {
  using type = normal_factor;
};
}  // namespace detail

/// A full conditional rebuilt at every draw by folding the factors of the
/// models that contain the quantity, from T's start value, in list order.
template <class T>
class solver {
 public:
  using factor = typename detail::factor_of<T>::type;

  std::vector<factor> factors;
  /// The chain's generator, not owned.
  Random* generator = nullptr;

  solver() = default;
  explicit solver(Random* generator) : generator(generator) {}

  /// The folded conditional at the current data.
  T distribution(const arma::Mat<double>& data) const {
    T accumulated;
    for (const auto& f : factors) accumulated = f(data, accumulated);
    return accumulated;
  }

  /// The folded conditional written into `into`, whose columns are reused
  /// from draw to draw (`solver<normal>`); the same numbers as
  /// `distribution`(data).
  void distribution(const arma::Mat<double>& data, T& into) const;

  /// One draw per element of the folded conditional (`solver<normal>`).
  arma::Col<double> draw(const arma::Mat<double>& data) const;
  /// Draws of the listed elements only (`solver<normal>`).
  arma::Col<double> draw(const arma::Mat<double>& data, const index_column& which) const;
  /// The same draws written into `values`, the conditional folded into
  /// `fold`: both caller-held, resized only when their lengths differ.
  void draw(const arma::Mat<double>& data, const index_column& which, T& fold,
            arma::Col<double>& values) const;
  /// One draw of the folded scalar conditional, truncated where a truncation
  /// is attached; NaN when no factor informs it (`solver<normal_1D>`).
  double draw_scalar(const arma::Mat<double>& data) const;
};

template <>
normal solver<normal>::distribution(const arma::Mat<double>& data) const;
template <>
void solver<normal>::distribution(const arma::Mat<double>& data, normal& into) const;
template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data) const;
template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data,
                                       const index_column& which) const;
template <>
void solver<normal>::draw(const arma::Mat<double>& data, const index_column& which, normal& fold,
                          arma::Col<double>& values) const;
template <>
double solver<normal_1D>::draw_scalar(const arma::Mat<double>& data) const;

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
