#include "sem/sampler/first_imputation.hpp"

#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/value.hpp"
#include "sem/framework/transform.hpp"

namespace velto {
namespace sem {

namespace {

// The data column itself, written in place.
arma::Col<double> column_of(const unsigned& column, arma::Mat<double>& data) {
  if (column >= data.n_cols)
    throw error_debug("Outcome column " + std::to_string(column) + " is outside the data.");
  return arma::Col<double>(data.colptr(column), data.n_rows, false, true);
}

}  // namespace

void firstImputation(const Model& model, arma::Mat<double>& data) {
  const int kind = model.kind();
  if (kind == data::nominal) {
    for (const unsigned c : model.yind()) {
      arma::Col<double> column = column_of(c, data);
      column.elem(arma::find_nonfinite(column)).zeros();
    }
    return;
  }
  if (kind != data::continuous && kind != data::ordinal) return;

  // The lambda of a Yeo-Johnson outcome (variable reference 0) is bound only
  // when the model object is built, and starts at 1 there.
  evaluate::value lambda(1.0);
  // Several outcomes in one equation share no transformation.
  const evaluate::pair pair = model.outcomes.size() == 1 ? model.pair() : evaluate::pair();
  if (!pair.identity && (model.link == model::link_yjt || model.link == model::link_yjt_scale)) {
    if (pair.forward) pair.forward->register_var(&lambda, 0);
    if (pair.inverse) pair.inverse->register_var(&lambda, 0);
  }
  const estimator::transform transform(pair);
  for (const unsigned c : model.yind()) {
    arma::Col<double> column = column_of(c, data);
    const arma::uvec missing = arma::find_nonfinite(column);
    if (missing.is_empty()) continue;
    const arma::Col<double> observed = column.elem(arma::find_finite(column));
    if (observed.is_empty()) continue;  // nothing to start from: stays missing
    const double m = arma::mean(transform.fun(observed));
    const double start = transform.inv(arma::Col<double>{m})(0);
    column.elem(missing).fill(start);
  }
}

}  // namespace sem
}  // namespace velto
