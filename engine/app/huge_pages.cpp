#include "app/huge_pages.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velto {

void advise_huge_pages(arma::Mat<double>& m) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(m.memptr());
  const std::uintptr_t end = begin + m.n_elem * sizeof(double);
  // Only whole huge pages inside the matrix: the advice applies to the pages
  // that it covers, and neighbouring memory stays as it is.
  const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = end & ~(huge - 1);
  if (last > first)
    ::madvise(reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first),
              MADV_HUGEPAGE);
#else
  (void)m;
#endif
}

}  // namespace velto
