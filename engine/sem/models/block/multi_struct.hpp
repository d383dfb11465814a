#ifndef VELTO_SEM_MODELS_MULTI_STRUCT_HPP
#define VELTO_SEM_MODELS_MULTI_STRUCT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/block/multi_struct_block.hpp"

namespace velto {
namespace sem {

/// The residual block with fixed residual correlations: sigma drawn element
/// by element by Metropolis under a flat prior on its free elements.
class MultiStruct : public MultiStructBlock, public std::enable_shared_from_this<MultiStruct> {
 public:
  /// `level`: the level of the block's rows (0 = observation level), which
  /// every member shares; `prior` points to the residual-variance prior code,
  /// kept but not read. The fixed correlations are pair indices and values.
  /// `error_debug` for a member with several outcome columns or of another
  /// level and for lists of unequal length; `error` for fewer than three
  /// units and for fixed correlations without a positive-definite start.
  MultiStruct(const Estimator* estimator,
              const std::vector<std::shared_ptr<estimator::Outcome>>& members,
              const unsigned& level, const estimator::cluster& cluster, const int* prior,
              const estimator::index_column& fixed_var_positions,
              const arma::Col<double>& fixed_var_values,
              const estimator::index_column& fixed_corr_positions,
              const arma::Col<double>& fixed_corr_values);

  /// Needs the block held by a `std::shared_ptr`.
  void register_ptrs() override;
};

}  // namespace sem
}  // namespace velto

#endif
