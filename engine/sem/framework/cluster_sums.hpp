#ifndef VELTO_SEM_FRAMEWORK_CLUSTER_SUMS_HPP
#define VELTO_SEM_FRAMEWORK_CLUSTER_SUMS_HPP

#include <armadillo>

#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {
namespace estimator {

/// Per-unit values (a log-likelihood column) summed over the clusters of
/// `level`, counted as the likelihoods count it (the model's own level and
/// those above); at or below `own_level` the values come back as they are.
/// `model` names the model in the internal errors of a view that does not
/// cover every unit.
arma::Col<double> sum_by_level(const cluster& view, arma::Col<double> values,
                               const unsigned& own_level, const int& level, const char* model);

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
