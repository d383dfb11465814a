#ifndef VELTO_TESTS_SEM_MODELS_FIXED_SOLUTION_HPP
#define VELTO_TESTS_SEM_MODELS_FIXED_SOLUTION_HPP

// A linear decomposition with set columns, for the tests of conjugate factors.

#include <armadillo>

#include <cstdint>
#include <memory>
#include <utility>

#include "sem/framework/autosolver/solution.hpp"

namespace velto {
namespace sem_test {

/// The quantity enters row i's mean with multiplier a_i, b_i is minus the
/// part of the mean that contains it, and `position` is its coefficient.
class fixed_solution : public sem::autosolver::_solution {
 public:
  arma::Col<double> a, b;
  unsigned position;
  fixed_solution(arma::Col<double> a, arma::Col<double> b, unsigned position)
      : a(std::move(a)), b(std::move(b)), position(position) {}
  arma::Col<double> B_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return b;
  }
  arma::Col<double> A_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return a;
  }
  arma::Mat<double> B_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return b;
  }
  arma::Mat<double> A_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return a;
  }
  _solution& operator+=(const sem::autosolver::computation&) override { return *this; }
  unsigned indicator() const override { return position; }
  sem::autosolver::index_column indicators() const override { return {position}; }
  std::uint64_t size() const override { return 0; }
  const _solution& elem(const unsigned&) const override { return *this; }
};

/// A solution handle over a `fixed_solution`.
inline sem::autosolver::solution solution_of(arma::Col<double> a, arma::Col<double> b,
                                             unsigned position = 0) {
  return sem::autosolver::solution(
      std::make_shared<fixed_solution>(std::move(a), std::move(b), position));
}

}  // namespace sem_test
}  // namespace velto

#endif
