/*
 * Splits a linear predictor around one labelled parameter, giving its multiplier A and the negated
 * part B that contains it. Each added term is kept twice: whole for B, and with the parameter
 * taken out for A. B therefore depends on the parameter's current value, through the coefficients
 * or the expression, while A leaves that value out.
 */
#include "sem/framework/autosolver/parameter_solution.hpp"

#include "core/error.hpp"
#include "evaluate/operations.hpp"

namespace velto {
namespace sem {
namespace autosolver {

_parameter_solution::_parameter_solution(const evaluate::node& parameter,
                                         const index_column indicators,
                                         const index_column positions)
    : parameter(parameter.copy()), indicators_(indicators), positions(positions) {
  if (indicators_.n_elem != positions.n_elem) {
    throw error_debug("Indicators must be same length.");
  }
  if (this->parameter->operation != evaluate::OP_VAR) {
    throw error_debug("Parameter is not correctly set.");
  }
}

arma::Col<double> _parameter_solution::A_vec(const arma::Mat<double>& data,
                                             const arma::Col<double>& betas) const {
  arma::Col<double> a(data.n_rows, arma::fill::zeros);
  // The parameter is itself the coefficient of these columns, so its multiplier is their plain sum
  // and no coefficient is read.
  for (const unsigned long long p : indicators_) {
    detail::check_column(data, p);
    a += data.col(p);
  }
  for (const computation& r : reduced_computations) {
    // `none` marks a term whose coefficient is the parameter, so the bare term is the multiplier.
    // Otherwise the parameter sat inside the term and the term's own coefficient still applies.
    if (r.index == computation::none) {
      a += r.node->eval(data);
    } else {
      detail::check_position(betas, r.index);
      a += betas(r.index) * r.node->eval(data);
    }
  }
  return a;
}

arma::Col<double> _parameter_solution::B_vec(const arma::Mat<double>& data,
                                             const arma::Col<double>& betas) const {
  arma::Col<double> b(data.n_rows, arma::fill::zeros);
  if (!positions.is_empty()) {
    for (arma::uword i = 0; i < positions.n_elem; ++i) {
      detail::check_column(data, indicators_(i));
      detail::check_position(betas, positions(i));
      b += betas(positions(i)) * data.col(indicators_(i));
    }
  }
  // With coefficient 3, parameter 0.5 and x = 4, the term parameter * x adds 3 * 0.5 * 4 = 6 here,
  // so B is -6; A gets 3 * 4 = 12, and -0.5 * 12 agrees.
  for (const computation& c : computations) {
    detail::check_position(betas, c.index);
    b += betas(c.index) * c.node->eval(data);
  }
  b *= -1.0;
  return b;
}

_solution& _parameter_solution::operator+=(const computation& term) {
  if (!term.node) throw error_debug("Computation without an expression.");
  computations.push_back(term);
  // The copies keep their references' targets, so they read the current
  // values of the parameter and of every other variable.
  std::shared_ptr<evaluate::node> copy(term.node->copy());
  // `remove` works on the copy because `computations` holds the original node, which B still needs
  // with the parameter in it.
  if (copy->has(parameter.get())) {
    copy->remove(parameter.get());
    reduced_computations.push_back({copy, term.index});
  } else {
    reduced_computations.push_back({copy, computation::none});
  }
  return *this;
}

unsigned _parameter_solution::indicator() const {
  throw error_debug("Parameter solution does not have a single indicator.");
}

index_column _parameter_solution::indicators() const { return indicators_; }

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
