#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_MULTIVARIATE_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_MULTIVARIATE_SOLUTION_HPP

#include <vector>

#include "sem/framework/autosolver/solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// One solution per member model of a multivariate residual block; holds no
/// decomposition of its own.
class _multivariate_solution : public virtual _solution {
 public:
  /// Member solutions, shared with the caller.
  std::vector<solution> solutions;
  /// One entry per member, in the caller's order (the member's outcome column).
  index_column indicators_;

  _multivariate_solution(const std::vector<solution>& solutions,
                         const std::vector<unsigned>& indicators);

  arma::Col<double> B_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  arma::Col<double> A_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  arma::Mat<double> B_mat(const arma::Mat<double>& data,
                          const arma::Mat<double>& betas) const override;
  arma::Mat<double> A_mat(const arma::Mat<double>& data,
                          const arma::Mat<double>& betas) const override;
  _solution& operator+=(const computation& term) override;
  unsigned indicator() const override;
  index_column indicators() const override;
  std::uint64_t size() const override;
  /// The k-th member; throws `error_debug` when k is not below `size()`.
  const _solution& elem(const unsigned& k) const override;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
