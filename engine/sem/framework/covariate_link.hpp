#ifndef VELTO_SEM_FRAMEWORK_COVARIATE_LINK_HPP
#define VELTO_SEM_FRAMEWORK_COVARIATE_LINK_HPP

#include <armadillo>

#include <cstdint>
#include <functional>

#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// Hands the new values of a variable (one per unit of its level) to its
/// covariate model; the type of `Variable::setScoreFunction`.
using score_function = std::function<void(const arma::Mat<double>&)>;
/// The covariate model's current (centred) data, one row per data row; the
/// type of `Variable::dataFunction`.
using data_function = std::function<arma::Mat<double>()>;
/// Hands new thresholds to an ordinal covariate model.
using threshold_function = std::function<void(const arma::Mat<double>&)>;

/// The link from an outcome model that imputes a variable to the covariate
/// model of the same variable: every hand-over passes the new values on and,
/// for a centred variable, refreshes its centred copy in the data.
class covariate_link {
 public:
  score_function score;
  data_function data_getter;
  std::uint32_t column = 0;        ///< the variable's own data column
  std::int32_t centered_column = -1;  ///< its centred copy; -1 when not centred
  bool write_back = false;         ///< refresh the centred copy after a hand-over
  /// Set for an ordinal covariate model only.
  threshold_function thresholds;

  /// Hands `values` (one per unit of the variable's level) to the covariate
  /// model, then refreshes the centred copy when asked to.
  void update(const arma::Col<double>& values, arma::Mat<double>& data) const;
  /// The same with the variable's column of every data row.
  void update(arma::Mat<double>& data) const;
  /// The same with the variable's column at the rows of the view's units.
  void update(arma::Mat<double>& data, const cluster& units) const;
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
