#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_PARAMETER_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_PARAMETER_SOLUTION_HPP

#include <memory>
#include <vector>

#include "evaluate/node.hpp"
#include "sem/framework/autosolver/single_solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// A labelled scalar parameter in a model's linear predictor: the coefficient
/// of some predictors, and a factor of (or the coefficient of) computed terms.
class _parameter_solution : public _single_solution {
 public:
  /// Own deep copy of the variable-reference node of the parameter.
  std::shared_ptr<evaluate::node> parameter;
  /// Data columns of the predictors whose coefficient is the parameter.
  index_column indicators_;
  /// Coefficient positions of those predictors, in the same order.
  index_column positions;
  /// The computed terms as added.
  std::vector<computation> computations;
  /// One per added term: the term without the parameter and its coefficient,
  /// or the whole term with `computation::none` when it does not contain it.
  std::vector<computation> reduced_computations;

  /// Throws `error_debug` on columns of different lengths, then on a node
  /// that is not a variable reference.
  _parameter_solution(const evaluate::node& parameter, const index_column indicators,
                      const index_column positions);

  arma::Col<double> B_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  arma::Col<double> A_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  _solution& operator+=(const computation& term) override;
  unsigned indicator() const override;
  index_column indicators() const override;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
