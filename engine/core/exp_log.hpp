#ifndef VELTO_CORE_EXP_LOG_HPP
#define VELTO_CORE_EXP_LOG_HPP

#include <cstddef>

namespace velto {

/// out[i] = exp(x[i]) for i < n: by glibc's vector math library where the
/// build has it (four lanes of AVX2 where the processor runs them, else two
/// of SSE2; within 4 ulp of std::exp, and the same value for the same x in
/// any position), by std::exp elsewhere. `out` may be `x`; they may not
/// overlap otherwise.
void exp_each(const double* x, std::size_t n, double* out);

/// out[i] = log(x[i]) for i < n, as `exp_each` takes the exponential: within
/// 4 ulp of std::log, the same value for the same x in any position.
void log_each(const double* x, std::size_t n, double* out);

}  // namespace velto

#endif
