#ifndef VELTO_APP_HUGE_PAGES_HPP
#define VELTO_APP_HUGE_PAGES_HPP

#include <armadillo>

namespace velto {

/// Asks the system to back the memory of a large matrix that was allocated
/// but not yet written with huge pages, so that filling it takes one page
/// fault per 2 MiB rather than one per 4 KiB. Only advice: where the system
/// offers no such pages, nothing changes.
void advise_huge_pages(arma::Mat<double>& m);

}  // namespace velto

#endif
