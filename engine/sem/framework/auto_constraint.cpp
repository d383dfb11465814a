#include "sem/framework/auto_constraint.hpp"

#include <cmath>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {
namespace estimator {

namespace {

[[noreturn]] void refuse(const std::string& label) {
  throw error("ERROR: Unable to draw the parameter labeled '" + label +
              "'.\n       Its conditional distribution is not proper (check its prior and "
              "data).");
}

}  // namespace

template <class T>
auto_constraint<T>::auto_constraint(std::shared_ptr<autosolver::solver<T>> solver,
                                    const parameterT<double>& p, const std::string& label)
    : constraint(solver ? solver->generator : nullptr, p), solver(std::move(solver)) {
  if (!this->solver) throw error_debug("Conjugate constraint without a solver.");
  this->label = label;
}

template <>
void auto_constraint<autosolver::inv_gamma>::draw(const arma::Mat<double>& data) {
  if (!solver->generator) throw error_debug("Solver draw without a generator.");
  const autosolver::inv_gamma d = solver->distribution(data);
  // A shape or scale of 0 (no rows, an exact fit) or beyond the doubles has
  // no proper conditional; the gamma draw would be undefined.
  if (!(std::isfinite(d.shape) && std::isfinite(d.scale) && d.shape > 0 && d.scale > 0)) {
    refuse(label);
  }
  set(1.0 / solver->generator->rgamma(d.shape, 1.0 / d.scale));
}

template <>
void auto_constraint<autosolver::normal_1D>::draw(const arma::Mat<double>& data) {
  if (!solver->generator) throw error_debug("Solver draw without a generator.");
  const autosolver::normal_1D d = solver->distribution(data);
  // No informative factor (NaN) or a collapsed variance: nothing proper to draw.
  if (!(std::isfinite(d.mean) && std::isfinite(d.variance) && d.variance > 0)) refuse(label);
  set(d.draw(*solver->generator));
}

template class auto_constraint<autosolver::inv_gamma>;
template class auto_constraint<autosolver::normal_1D>;

}  // namespace estimator
}  // namespace sem
}  // namespace velto
