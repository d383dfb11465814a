/*
 * Computes exponentials and logarithms over arrays through one pair of templates, selected by
 * operation at compile time and by lane width at run time. exp_each and log_each ask has_avx2()
 * and hand the whole array to by_four or by_two; without the vector library they loop over the
 * scalar functions. Each block is loaded before its results are stored, which is what lets the
 * output be the input array.
 */
#include "core/exp_log.hpp"

#include <cmath>

#include "core/mvec.hpp"

namespace velto {

namespace {

#if defined(VELTO_HAS_MVEC)
enum class op { exp, log };

// Carries the same AVX2 target as by_four, because __m256d values pass between them in ymm
// registers.
template <op F>
__attribute__((target("avx2"))) inline __m256d wide(const __m256d v) {
  if constexpr (F == op::exp) {
    return _ZGVdN4v_exp(v);
  } else {
    return _ZGVdN4v_log(v);
  }
}

template <op F>
inline __m128d narrow(const __m128d v) {
  if constexpr (F == op::exp) {
    return _ZGVbN2v_exp(v);
  } else {
    return _ZGVbN2v_log(v);
  }
}

/// Four values at a time, the last one to three in a lane of four: the same
/// value wherever x falls.
template <op F>
__attribute__((target("avx2"))) void by_four(const double* x, const std::size_t n, double* out) {
  std::size_t i = 0;
  // Testing i + 3 < n stops before a partial block: with n = 7 one block runs and three values are
  // left for the padded lane.
  for (; i + 3 < n; i += 4) _mm256_storeu_pd(out + i, wide<F>(_mm256_loadu_pd(x + i)));
  if (i == n) return;
  // Padding of 1: a lane that neither function takes to a special case.
  alignas(32) double a[4] = {1.0, 1.0, 1.0, 1.0}, r[4];
  for (std::size_t k = i; k < n; ++k) a[k - i] = x[k];
  _mm256_store_pd(r, wide<F>(_mm256_load_pd(a)));
  for (std::size_t k = i; k < n; ++k) out[k] = r[k - i];
}

template <op F>
void by_two(const double* x, const std::size_t n, double* out) {
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) _mm_storeu_pd(out + i, narrow<F>(_mm_loadu_pd(x + i)));
  if (i == n) return;
  alignas(16) double r[2];
  // _mm_set_pd takes the high lane first, so x[i] sits in the low lane and comes back as r[0].
  _mm_store_pd(r, narrow<F>(_mm_set_pd(1.0, x[i])));
  out[i] = r[0];
}
#endif

}  // namespace

void exp_each(const double* x, const std::size_t n, double* out) {
#if defined(VELTO_HAS_MVEC)
  // by_four holds AVX2 instructions, which would fault on a processor without them, so this test
  // must come first.
  if (has_avx2()) {
    by_four<op::exp>(x, n, out);
  } else {
    by_two<op::exp>(x, n, out);
  }
#else
  for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(x[i]);
#endif
}

void log_each(const double* x, const std::size_t n, double* out) {
#if defined(VELTO_HAS_MVEC)
  if (has_avx2()) {
    by_four<op::log>(x, n, out);
  } else {
    by_two<op::log>(x, n, out);
  }
#else
  for (std::size_t i = 0; i < n; ++i) out[i] = std::log(x[i]);
#endif
}

}  // namespace velto
