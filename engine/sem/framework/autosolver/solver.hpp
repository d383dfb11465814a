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

namespace velto {
namespace sem {
namespace autosolver {

/// A full conditional rebuilt at every draw by folding the factors of the
/// models that contain the quantity, from T's start value, in list order.
template <class T>
class solver {
 public:
  using factor = std::function<T(const arma::Mat<double>&, const T&)>;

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

  /// One draw per element of the folded conditional (`solver<normal>`).
  arma::Col<double> draw(const arma::Mat<double>& data) const;
  /// Draws of the listed elements only (`solver<normal>`).
  arma::Col<double> draw(const arma::Mat<double>& data, const index_column& which) const;
  /// One draw of the folded scalar conditional, truncated where a truncation
  /// is attached; NaN when no factor informs it (`solver<normal_1D>`).
  double draw_scalar(const arma::Mat<double>& data) const;
};

template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data) const;
template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data,
                                       const index_column& which) const;
template <>
double solver<normal_1D>::draw_scalar(const arma::Mat<double>& data) const;

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
