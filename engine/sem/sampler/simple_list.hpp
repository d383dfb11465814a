#ifndef VELTO_SEM_SAMPLER_SIMPLE_LIST_HPP
#define VELTO_SEM_SAMPLER_SIMPLE_LIST_HPP

#include <armadillo>

#include <vector>

#include "sem/sampler/simple_group.hpp"

namespace velto {
namespace sem {

/// The conditional effects (simple slopes) of a run: groups of one model
/// each. The script reader appends the groups; after `reduce` each model has
/// at most one group and the groups ascend by model position.
class SimpleList : public std::vector<SimpleGroup> {
 public:
  /// Merges every group into the nearest earlier group of the same model,
  /// keeping the effects' order, then orders the groups by model position.
  void reduce();
  /// The current (intercept, slope) pair of every effect, group by group;
  /// empty without conditional effects.
  arma::Col<double> estimates() const;
};

}  // namespace sem
}  // namespace velto

#endif
