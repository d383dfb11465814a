/*
 * Builds the unweighted block with fixed correlations on top of MultiStructBlock, which does the
 * sampling. This class adds only the joined outcome, the block's name and link message, and the
 * handle to itself that register_ptrs passes on.
 */
#include "sem/models/block/multi_struct.hpp"

#include "core/variable_type.hpp"

namespace velto {
namespace sem {

// Outcome is a virtual base, so this most derived class constructs it, ahead of MultiStructBlock.
MultiStruct::MultiStruct(const Estimator* estimator,
                         const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                         const unsigned& level, const estimator::cluster& cluster,
                         const int* prior, const estimator::index_column& fixed_var_positions,
                         const arma::Col<double>& fixed_var_values,
                         const estimator::index_column& fixed_corr_positions,
                         const arma::Col<double>& fixed_corr_values)
    : estimator::Outcome(estimator, data::multi_marker, joined_outcomes(members),
                         estimator::index_column{}, std::vector<estimator::index_column>{}, 0,
                         level, false),
      MultiStructBlock(members, level, cluster, prior, fixed_var_positions, fixed_var_values,
                       fixed_corr_positions, fixed_corr_values, estimator::weight{},
                       "MultiStruct", "Cannot Set MultiStructvariate link in MultiStruct variables.") {}

// Cannot run from the constructor, since shared_from_this has no owner to share until then.
void MultiStruct::register_ptrs() { attach(shared_from_this()); }

}  // namespace sem
}  // namespace velto
