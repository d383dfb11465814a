#ifndef VELTO_SEM_FRAMEWORK_AUTO_CONSTRAINT_HPP
#define VELTO_SEM_FRAMEWORK_AUTO_CONSTRAINT_HPP

#include <armadillo>

#include <memory>
#include <string>

#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/constraint.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// A shared parameter drawn directly from its conjugate full conditional
/// (inverse gamma for a variance, scalar normal for a coefficient) instead of
/// by a Metropolis step; its tuning record is never touched.
template <class T>
class auto_constraint : public virtual constraint {
 public:
  std::shared_ptr<autosolver::solver<T>> solver;

  /// Over the value and slots of `p`, drawn with the solver's generator.
  auto_constraint(std::shared_ptr<autosolver::solver<T>> solver, const parameterT<double>& p,
                  const std::string& label);

  /// Folds the solver's factors at the data, draws the new value and writes
  /// it into every slot. Refuses (`error`) a conditional that is not proper.
  void draw(const arma::Mat<double>& data) override;
};

template <>
void auto_constraint<autosolver::inv_gamma>::draw(const arma::Mat<double>& data);
template <>
void auto_constraint<autosolver::normal_1D>::draw(const arma::Mat<double>& data);

extern template class auto_constraint<autosolver::inv_gamma>;
extern template class auto_constraint<autosolver::normal_1D>;

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
