/*
 * Groups several member solutions with the coefficient positions they concern. The group yields no
 * A or B of its own: those calls throw, and a caller walks elem from 0 to size() - 1 and asks the
 * members instead.
 */
#include "sem/framework/autosolver/multivariate_solution.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

_multivariate_solution::_multivariate_solution(const std::vector<solution>& solutions,
                                               const std::vector<unsigned>& indicators)
    : solutions(solutions), indicators_(indicators.size()) {
  // Copied one by one because the positions arrive as unsigned and index_column holds a wider
  // integer type.
  for (std::size_t i = 0; i < indicators.size(); ++i) indicators_(i) = indicators[i];
}

arma::Col<double> _multivariate_solution::B_vec(const arma::Mat<double>&,
                                                const arma::Col<double>&) const {
  throw error_debug("Multivariate solution does not have a B_vec");
}

arma::Col<double> _multivariate_solution::A_vec(const arma::Mat<double>&,
                                                const arma::Col<double>&) const {
  throw error_debug("Multivariate solution does not have a A_vec");
}

arma::Mat<double> _multivariate_solution::B_mat(const arma::Mat<double>&,
                                                const arma::Mat<double>&) const {
  throw error_debug("Multivariate solution does not have a B_mat");
}

arma::Mat<double> _multivariate_solution::A_mat(const arma::Mat<double>&,
                                                const arma::Mat<double>&) const {
  throw error_debug("Multivariate solution does not have a A_mat");
}

_solution& _multivariate_solution::operator+=(const computation&) {
  throw error_debug("Multivariate solution does not have computations.");
}

// Throws even for a group of one; the positions are available only through indicators().
unsigned _multivariate_solution::indicator() const {
  throw error_debug("Multivariate solution does not have a single indicator.");
}

index_column _multivariate_solution::indicators() const { return indicators_; }

std::uint64_t _multivariate_solution::size() const { return solutions.size(); }

// The range test comes first, so the null test never indexes past the end. With two members,
// elem(2) reports "no member 2 of 2", and an empty entry gives the same kind of error. The result
// refers to the member itself, not to a copy.
const _solution& _multivariate_solution::elem(const unsigned& k) const {
  if (k >= solutions.size() || !solutions[k]) {
    throw error_debug("Multivariate solution has no member " + std::to_string(k) + " of " +
                      std::to_string(solutions.size()) + ".");
  }
  return *solutions[k];
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
