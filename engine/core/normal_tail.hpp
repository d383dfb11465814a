#ifndef VELTO_CORE_NORMAL_TAIL_HPP
#define VELTO_CORE_NORMAL_TAIL_HPP

namespace velto {
namespace detail {

/// log Phi(x), finite for every finite x (no underflow in the lower tail).
double log_phi(double x);

/// log(Phi(b) - Phi(a)) for a <= b, finite wherever the interval keeps any
/// mass, however far in a tail it lies; -inf for an empty interval (a == b,
/// also both infinite). Infinite ends are allowed.
double log_mass(double a, double b);

/// z with log Q(z) = log_p, Q the upper-tail probability of the standard
/// normal; valid for log_p < log 0.5 down to any finite value.
double upper_quantile_log(double log_p);

}  // namespace detail
}  // namespace velto

#endif
