#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_SINGLE_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_SINGLE_SOLUTION_HPP

#include <cstdint>

#include "sem/framework/autosolver/solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// What the three single solutions share: the matrix forms column by column
/// through their own (possibly overridden) column forms, no members, and
/// themselves as their only element.
class _single_solution : public virtual _solution {
 public:
  arma::Mat<double> B_mat(const arma::Mat<double>& data,
                          const arma::Mat<double>& betas) const override;
  arma::Mat<double> A_mat(const arma::Mat<double>& data,
                          const arma::Mat<double>& betas) const override;
  std::uint64_t size() const override { return 0; }
  const _solution& elem(const unsigned&) const override { return *this; }
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
