/*
 * Connects the weighted, unstructured block to the same draw_unstructured routine as its
 * unweighted counterpart; the difference lies in the weight view given to MultiBlock at
 * construction. Nothing is tuned, so tune is empty and tuneResults returns no records.
 */
#include "sem/models/block/multi_weighted_unstruct.hpp"

#include "core/variable_type.hpp"

namespace velto {
namespace sem {

// The view goes through required_weights before MultiBlock receives it, with the class name as the
// second argument. Outcome, a virtual base, is constructed here first.
MultiWeightedUnstruct::MultiWeightedUnstruct(
    const Estimator* estimator, const std::vector<std::shared_ptr<estimator::Outcome>>& members,
    const unsigned& level, const estimator::cluster& cluster, const int* prior,
    const estimator::index_column& fixed_var_positions, const arma::Col<double>& fixed_var_values,
    const estimator::weight& weight)
    : estimator::Outcome(estimator, data::multi_marker, joined_outcomes(members),
                         estimator::index_column{}, std::vector<estimator::index_column>{}, 0,
                         level, false),
      MultiBlock(members, cluster, prior, fixed_var_positions, fixed_var_values,
                 required_weights(weight, "MultiWeightedUnstruct"), "MultiWeightedUnstruct",
                 "Cannot Set multiWeightedUnstructvariate link in MultiWeightedUnstruct "
                 "variables.") {}

void MultiWeightedUnstruct::register_ptrs() { attach(shared_from_this()); }

void MultiWeightedUnstruct::draw(arma::Mat<double>& data) { draw_unstructured(data); }

void MultiWeightedUnstruct::tune() {}

tune_results MultiWeightedUnstruct::tuneResults() const { return tune_results{}; }

// Weights do not enter the count: four members give 6 covariances.
unsigned MultiWeightedUnstruct::n_estimated() const { return n_members * (n_members - 1) / 2; }

}  // namespace sem
}  // namespace velto
