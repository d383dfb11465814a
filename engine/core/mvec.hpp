#ifndef VELTO_CORE_MVEC_HPP
#define VELTO_CORE_MVEC_HPP

// glibc's vector math library (libmvec), for the sources the build compiles
// with VELTO_HAS_MVEC: two lanes of SSE2, and four of AVX2 for callers that
// check `has_avx2` first.
#if defined(VELTO_HAS_MVEC)
#include <immintrin.h>

#include "core/cpu_features.hpp"

extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __m128d _ZGVbN2v_log(__m128d);
extern "C" __m128d _ZGVbN2v_sin(__m128d);
extern "C" __m128d _ZGVbN2v_cos(__m128d);
// The AVX2 variants take and return their values in ymm registers: each
// declaration carries the target itself, since clang ignores a target pragma
// and refuses an __m256d argument of a function built without AVX.
#define VELTO_MVEC_AVX2 __attribute__((target("avx2")))
extern "C" VELTO_MVEC_AVX2 __m256d _ZGVdN4v_exp(__m256d);
extern "C" VELTO_MVEC_AVX2 __m256d _ZGVdN4v_log(__m256d);
extern "C" VELTO_MVEC_AVX2 __m256d _ZGVdN4v_sin(__m256d);
extern "C" VELTO_MVEC_AVX2 __m256d _ZGVdN4v_cos(__m256d);
#undef VELTO_MVEC_AVX2
#endif

#endif
