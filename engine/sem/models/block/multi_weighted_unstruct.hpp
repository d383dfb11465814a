#ifndef VELTO_SEM_MODELS_MULTI_WEIGHTED_UNSTRUCT_HPP
#define VELTO_SEM_MODELS_MULTI_WEIGHTED_UNSTRUCT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/weights.hpp"
#include "sem/models/block/multi_block.hpp"

namespace velto {
namespace sem {

/// `sem::MultiUnstruct` for a survey with sampling weights: the scatter
/// matrix of the draw, the summed log-likelihood, the scalar-parameter
/// factors and the sums within clusters weight each row; the degrees of
/// freedom still count rows.
class MultiWeightedUnstruct : public MultiBlock,
                              public std::enable_shared_from_this<MultiWeightedUnstruct> {
 public:
  /// The arguments of `sem::MultiUnstruct`, then the weight view of the
  /// block's level, which points into the sampler.
  MultiWeightedUnstruct(const Estimator* estimator,
                        const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                        const unsigned& level, const estimator::cluster& cluster,
                        const int* prior, const estimator::index_column& fixed_var_positions,
                        const arma::Col<double>& fixed_var_values,
                        const estimator::weight& weight);

  void register_ptrs() override;
  void draw(arma::Mat<double>& data) override;
  void tune() override;
  tune_results tuneResults() const override;
  unsigned n_estimated() const override;
};

}  // namespace sem
}  // namespace velto

#endif
