#ifndef VELTO_SEM_MODELS_MULTI_UNSTRUCT_HPP
#define VELTO_SEM_MODELS_MULTI_UNSTRUCT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/block/multi_block.hpp"

namespace velto {
namespace sem {

/// The residual block whose covariance matrix is unstructured: drawn once
/// per iteration from its inverse-Wishart full conditional given the members'
/// residuals. Fixed residual variances are imposed after the draw by
/// rescaling, which keeps the drawn correlations.
class MultiUnstruct : public MultiBlock, public std::enable_shared_from_this<MultiUnstruct> {
 public:
  /// `level`: the level of the block's rows (0 = observation level), which
  /// every member shares; `prior` points to the residual-variance prior code.
  /// `error_debug` for a member with several outcome columns or of another
  /// level and for fixed-variance lists of unequal length; `error` when the
  /// level has too few units for the prior.
  MultiUnstruct(const Estimator* estimator,
                const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                const unsigned& level, const estimator::cluster& cluster, const int* prior,
                const estimator::index_column& fixed_var_positions,
                const arma::Col<double>& fixed_var_values);

  /// Needs the block held by a `std::shared_ptr`.
  void register_ptrs() override;
  void draw(arma::Mat<double>& data) override;
  void tune() override;
  tune_results tuneResults() const override;
  /// The p(p - 1)/2 covariances; the members count the variances.
  unsigned n_estimated() const override;
};

}  // namespace sem
}  // namespace velto

#endif
