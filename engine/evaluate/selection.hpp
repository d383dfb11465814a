#ifndef VELTO_EVALUATE_SELECTION_HPP
#define VELTO_EVALUATE_SELECTION_HPP

#include <armadillo>

namespace velto {
namespace evaluate {

/// A 0/1 comparison mask as doubles, NaN in every row where an operand is
/// missing (a missing scalar operand makes every row missing). Throws
/// evaluate::error_debug when a column's length differs from the mask's.
arma::vec nanMask(const arma::uvec& mask, const arma::vec& a, const arma::vec& b);
arma::vec nanMask(const arma::uvec& mask, const arma::vec& a, double b);
arma::vec nanMask(const arma::uvec& mask, double a, const arma::vec& b);

/// Row-wise choice: a where the condition is 1, b where it is 0, NaN where it
/// is missing. Condition values are truncated toward zero first; any other
/// value, or a column whose length differs from the condition's, throws
/// evaluate::error_debug.
arma::vec ifelse(const arma::vec& condition, const arma::vec& a, const arma::vec& b);
arma::vec ifelse(const arma::vec& condition, const arma::vec& a, double b);
arma::vec ifelse(const arma::vec& condition, double a, const arma::vec& b);
arma::vec ifelse(const arma::vec& condition, double a, double b);

}  // namespace evaluate
}  // namespace velto

#endif
