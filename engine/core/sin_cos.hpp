#ifndef VELTO_CORE_SIN_COS_HPP
#define VELTO_CORE_SIN_COS_HPP

#include <cstddef>

namespace velto {

/// sine[i] = sin(angle[i]) and cosine[i] = cos(angle[i]) for i < n: by glibc's
/// vector math library where the build has it (four lanes of AVX2 where the
/// processor runs them, else two of SSE2; within 4 ulp of the scalar
/// functions, and the same values for the same angle in any position), by
/// std::sin and std::cos elsewhere. The arrays may not overlap.
void sin_cos(const double* angle, std::size_t n, double* sine, double* cosine);

}  // namespace velto

#endif
