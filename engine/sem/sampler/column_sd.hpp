#ifndef VELTO_SEM_SAMPLER_COLUMN_SD_HPP
#define VELTO_SEM_SAMPLER_COLUMN_SD_HPP

#include <armadillo>

namespace velto {
namespace sem {

/// The standard deviation of one column of the working data over the units
/// of its level, for a moderator in standard-deviation units that no
/// covariate model gives one: the sample standard deviation (divisor n - 1)
/// of the column's current values at `rows` (one data row per unit), or at
/// every data row when `rows` is null. Conditional effects point to `value`.
struct column_sd {
  arma::uword column = 0;
  const arma::Col<arma::uword>* rows = nullptr;
  double value = 0.0;

  /// Recomputes `value` from `data` in two passes, without allocating;
  /// `error_debug` when the column or a row lies outside `data`.
  void update(const arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
