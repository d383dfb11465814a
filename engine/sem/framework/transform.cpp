#include "sem/framework/transform.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

namespace {

arma::Col<double> over(const evaluate::node* tree, const arma::Col<double>& x) {
  if (tree == nullptr) throw error_debug("Transformation has no expression.");
  // The column is read in place as the one-column data matrix.
  const arma::Mat<double> column(const_cast<double*>(x.memptr()), x.n_elem, 1, false, true);
  return tree->eval(column);
}

}  // namespace

transform::transform(const evaluate::pair& pair)
    : forward(pair.forward), inverse(pair.inverse), identity(pair.identity) {}

arma::Col<double> transform::fun(const arma::Col<double>& x) const {
  if (identity) return x;
  return over(forward, x);
}

arma::Col<double> transform::inv(const arma::Col<double>& x) const {
  if (identity) return x;
  return over(inverse, x);
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
