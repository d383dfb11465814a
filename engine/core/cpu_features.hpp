#ifndef VELTO_CORE_CPU_FEATURES_HPP
#define VELTO_CORE_CPU_FEATURES_HPP

namespace velto {

/// The processor runs AVX2 instructions; asked once.
inline bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
#else
  return false;
#endif
}

}  // namespace velto

#endif
