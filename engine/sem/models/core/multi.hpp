#ifndef VELTO_SEM_MODELS_MULTI_HPP
#define VELTO_SEM_MODELS_MULTI_HPP

#include <armadillo>

#include <cstdint>

#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {

class LogScale;

/// A multivariate residual block: outcome models of one level whose
/// residuals are correlated. The block is itself an outcome model of the set;
/// its members reach it through `addMulti` and ask it for their conditional
/// residual moments.
class Multi : public virtual estimator::Outcome {
 public:
  static std::int32_t max_iter;

  /// Hands the block, by shared ownership, to every member's `addMulti`.
  virtual void register_ptrs() = 0;
  /// Residual variance of the member with this outcome column given the
  /// block's other members.
  virtual double residVar(const unsigned& column) const = 0;
  /// Per row, the conditional mean of that member's residual given the other
  /// members' current residuals.
  virtual arma::Col<double> A_vec(const arma::Mat<double>& data,
                                  const unsigned& column) const = 0;
  /// The same into `out`, resized only when its length differs; this
  /// default copies the by-value form.
  virtual void A_vec(const arma::Mat<double>& data, const unsigned& column,
                     arma::Col<double>& out) const;
  /// Per-row residual variances of that member.
  virtual arma::Col<double> variances(const arma::Mat<double>& data,
                                      const unsigned& column) = 0;
  virtual double average_variance(const arma::Mat<double>& data,
                                  const unsigned& column) = 0;
  virtual arma::Col<double> quantile_variance(const arma::Mat<double>& data,
                                              const unsigned& column) = 0;
  /// Attaches a variance model to that member; the set keeps owning it.
  virtual void addLogScale(LogScale* scale, const unsigned& column) = 0;
};

}  // namespace sem
}  // namespace velto

#endif
