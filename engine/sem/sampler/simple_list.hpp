#ifndef VELTO_SEM_SAMPLER_SIMPLE_LIST_HPP
#define VELTO_SEM_SAMPLER_SIMPLE_LIST_HPP

#include <armadillo>

namespace velto {
namespace sem {

/// The conditional effects (simple slopes) of a run, grouped per model. Only
/// the empty list exists so far: a run without SIMPLE command.
class SimpleList {
 public:
  /// True when the list holds no conditional effect.
  bool empty() const { return true; }
  /// The current (intercept, slope) pair of every effect, group by group;
  /// empty without conditional effects.
  arma::Col<double> estimates() const { return arma::Col<double>(); }
  /// Merges groups that share a model position; nothing to merge when empty.
  void reduce() {}
};

}  // namespace sem
}  // namespace velto

#endif
