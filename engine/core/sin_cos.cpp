/*
 * Fills two arrays with sines and cosines, several angles at a time where vector functions are
 * built in. One index i passes through the stages, each starting where the last one stopped. The
 * vector width is chosen at run time, and angles that do not fill a group go through a padded one.
 */
#include "core/sin_cos.hpp"

#include <cmath>

#include "core/mvec.hpp"

namespace velto {

namespace {

#if defined(VELTO_HAS_MVEC)
/// Four angles at a time from i while four are left.
__attribute__((target("avx2"))) void sin_cos_by_four(const double* angle, const std::size_t n,
                                                     double* sine, double* cosine,
                                                     std::size_t& i) {
  // Written as i + 3 < n because n - 3 would wrap for a small unsigned n. With n = 10 the groups
  // start at 0 and 4 and leave i at 8.
  for (; i + 3 < n; i += 4) {
    const __m256d a = _mm256_loadu_pd(angle + i);
    _mm256_storeu_pd(sine + i, _ZGVdN4v_sin(a));
    _mm256_storeu_pd(cosine + i, _ZGVdN4v_cos(a));
  }
}

/// The last one to three angles, in a lane of four: the same values as in
/// a full group, wherever an angle falls.
__attribute__((target("avx2"))) void sin_cos_rest_of_four(const double* angle, const std::size_t n,
                                                          double* sine, double* cosine,
                                                          std::size_t& i) {
  if (i == n) return;
  // The local buffers keep loads and stores inside the caller's arrays, and their alignment is
  // required by the aligned load and store.
  alignas(32) double a[4] = {0.0, 0.0, 0.0, 0.0}, s[4], c[4];
  for (std::size_t k = i; k < n; ++k) a[k - i] = angle[k];
  const __m256d v = _mm256_load_pd(a);
  _mm256_store_pd(s, _ZGVdN4v_sin(v));
  _mm256_store_pd(c, _ZGVdN4v_cos(v));
  for (std::size_t k = i; k < n; ++k) {
    sine[k] = s[k - i];
    cosine[k] = c[k - i];
  }
  i = n;
}
#endif

}  // namespace

void sin_cos(const double* angle, const std::size_t n, double* sine, double* cosine) {
  std::size_t i = 0;
#if defined(VELTO_HAS_MVEC)
  // The helpers contain AVX2 instructions whatever the rest of the build targets, so they may run
  // only behind this test.
  if (has_avx2()) {
    sin_cos_by_four(angle, n, sine, cosine, i);
    sin_cos_rest_of_four(angle, n, sine, cosine, i);
    return;
  }
  for (; i + 1 < n; i += 2) {
    const __m128d a = _mm_loadu_pd(angle + i);
    _mm_storeu_pd(sine + i, _ZGVbN2v_sin(a));
    _mm_storeu_pd(cosine + i, _ZGVbN2v_cos(a));
  }
  if (i < n) {
    // _mm_set_pd takes the high lane first, so the angle sits in lane 0 and returns in s[0] and
    // c[0].
    const __m128d a = _mm_set_pd(0.0, angle[i]);
    alignas(16) double s[2], c[2];
    _mm_store_pd(s, _ZGVbN2v_sin(a));
    _mm_store_pd(c, _ZGVbN2v_cos(a));
    sine[i] = s[0];
    cosine[i] = c[0];
    i = n;
  }
#endif
  // Does all the work without the vector library; after the pair path i is already n.
  for (; i < n; ++i) {
    sine[i] = std::sin(angle[i]);
    cosine[i] = std::cos(angle[i]);
  }
}

}  // namespace velto
