/*
 * Connects the unweighted, unstructured block to the shared sampler: the constructor hands
 * MultiBlock the members and a default weight view, and draw passes the data to draw_unstructured.
 * The draw needs no proposal scale, so the tuning methods have nothing to do.
 */
#include "sem/models/block/multi_unstruct.hpp"

#include "core/variable_type.hpp"

namespace velto {
namespace sem {

// Outcome is a virtual base and therefore has to be constructed here, not by MultiBlock.
MultiUnstruct::MultiUnstruct(const Estimator* estimator,
                             const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                             const unsigned& level, const estimator::cluster& cluster,
                             const int* prior,
                             const estimator::index_column& fixed_var_positions,
                             const arma::Col<double>& fixed_var_values)
    : estimator::Outcome(estimator, data::multi_marker, joined_outcomes(members),
                         estimator::index_column{}, std::vector<estimator::index_column>{}, 0,
                         level, false),
      MultiBlock(members, cluster, prior, fixed_var_positions, fixed_var_values,
                 estimator::weight{}, "MultiUnstruct",
                 "Cannot Set multiUnstructvariate link in MultiUnstruct variables.") {}

void MultiUnstruct::register_ptrs() { attach(shared_from_this()); }

void MultiUnstruct::draw(arma::Mat<double>& data) { draw_unstructured(data); }

void MultiUnstruct::tune() {}

// An empty result, as no tuning records exist.
tune_results MultiUnstruct::tuneResults() const { return tune_results{}; }

// Three members give 3 covariances.
unsigned MultiUnstruct::n_estimated() const { return n_members * (n_members - 1) / 2; }

}  // namespace sem
}  // namespace velto
