#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_SOLUTION_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <vector>

#include "sem/framework/autosolver/computation.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// Linear decomposition of a model's predicted values y in a focal quantity u:
/// y = (y + B) + A u. A is the multiplier of u, B minus the part involving u.
class _solution {
 public:
  virtual ~_solution() = default;

  virtual arma::Col<double> B_vec(const arma::Mat<double>& data,
                                  const arma::Col<double>& betas) const = 0;
  virtual arma::Col<double> A_vec(const arma::Mat<double>& data,
                                  const arma::Col<double>& betas) const = 0;
  /// Column j is `B_vec` at column j of `betas`.
  virtual arma::Mat<double> B_mat(const arma::Mat<double>& data,
                                  const arma::Mat<double>& betas) const = 0;
  /// Column j is `A_vec` at column j of `betas`.
  virtual arma::Mat<double> A_mat(const arma::Mat<double>& data,
                                  const arma::Mat<double>& betas) const = 0;
  virtual _solution& operator+=(const computation& term) = 0;
  virtual unsigned indicator() const = 0;
  virtual index_column indicators() const = 0;
  /// Number of member solutions; 0 for a single solution.
  virtual std::uint64_t size() const = 0;
  virtual const _solution& elem(const unsigned& k) const = 0;
};

namespace detail {
/// Throws `error_debug` unless `column` is a column of `data`.
void check_column(const arma::Mat<double>& data, unsigned long long column);
/// Throws `error_debug` unless `position` is an element of `betas`.
void check_position(const arma::Col<double>& betas, unsigned long long position);
}  // namespace detail

/// Shared handle to one solution; copies share the object.
class solution : public std::shared_ptr<_solution> {
 public:
  solution() = default;
  explicit solution(std::shared_ptr<_solution> object)
      : std::shared_ptr<_solution>(std::move(object)) {}

  static solution constant(const unsigned& indicator, const unsigned& column);
  static solution product(const std::vector<unsigned>& indicators,
                          const unsigned& column);
  static solution multivariate(const std::vector<solution>& solutions,
                               const std::vector<unsigned>& indicators);
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
