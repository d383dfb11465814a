#ifndef VELTO_CORE_NORMAL_TAIL_HPP
#define VELTO_CORE_NORMAL_TAIL_HPP

namespace velto {
namespace detail {

/// log Phi(x), finite for every finite x (no underflow in the lower tail).
double log_phi(double x);

/// z with log Q(z) = log_p, Q the upper-tail probability of the standard
/// normal; valid for log_p < log 0.5 down to any finite value.
double upper_quantile_log(double log_p);

}  // namespace detail
}  // namespace velto

#endif
