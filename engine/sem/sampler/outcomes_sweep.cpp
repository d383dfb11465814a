#include "sem/sampler/outcomes.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Outcomes::draw(arma::Mat<double>&) {
  throw error_debug("Outcomes::draw is not available yet.");
}
void Outcomes::tune() { throw error_debug("Outcomes::tune is not available yet."); }
void Outcomes::tune_check() { throw error_debug("Outcomes::tune_check is not available yet."); }

}  // namespace sem
}  // namespace velto
