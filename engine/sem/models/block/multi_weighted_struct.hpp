#ifndef VELTO_SEM_MODELS_MULTI_WEIGHTED_STRUCT_HPP
#define VELTO_SEM_MODELS_MULTI_WEIGHTED_STRUCT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/weights.hpp"
#include "sem/models/block/multi_struct_block.hpp"

namespace velto {
namespace sem {

/// `sem::MultiStruct` for a survey with sampling weights: each row's log
/// density in the acceptance tests, the summed log-likelihood, the
/// scalar-parameter factors and the sums within clusters carry its weight.
class MultiWeightedStruct : public MultiStructBlock,
                            public std::enable_shared_from_this<MultiWeightedStruct> {
 public:
  /// The arguments of `sem::MultiStruct`, then the weight view of the
  /// block's level, which points into the sampler.
  MultiWeightedStruct(const Estimator* estimator,
                      const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                      const unsigned& level, const estimator::cluster& cluster, const int* prior,
                      const estimator::index_column& fixed_var_positions,
                      const arma::Col<double>& fixed_var_values,
                      const estimator::index_column& fixed_corr_positions,
                      const arma::Col<double>& fixed_corr_values,
                      const estimator::weight& weight);

  void register_ptrs() override;
};

}  // namespace sem
}  // namespace velto

#endif
