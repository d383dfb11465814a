#ifndef VELTO_SEM_MODELS_SLICE_ACCEPT_HPP
#define VELTO_SEM_MODELS_SLICE_ACCEPT_HPP

#include <cmath>

#include "sem/models/core/log_uniform_accept.hpp"

namespace velto {
namespace sem {

/// An elliptical slice sampler's test of a proposal whose log-likelihood is
/// `target` against the threshold log u + `base` (`base` the log-likelihood
/// at the current value, u the threshold's uniform): !(target < log u +
/// base). A rise needs no logarithm (log u < 0), a fall is decided by the
/// bounds on log u of `log_uniform_at_most`, and where infinities meet or a
/// term is NaN (a NaN difference) the comparison itself decides.
inline bool slice_accepts(const double& u, const double& target, const double& base) {
  const double d = target - base;
  if (__builtin_expect(d != d, 0)) return !(target < std::log(u) + base);
  // Without a branch on the common path: the decisions are random.
  return (d >= 0.0) | log_uniform_at_most(u, d);
}

}  // namespace sem
}  // namespace velto

#endif
