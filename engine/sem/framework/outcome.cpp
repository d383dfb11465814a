#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {
namespace estimator {

bool Outcome::ess_sampler = false;
std::int32_t Outcome::ess_max_niter = 1000;

}  // namespace estimator
}  // namespace sem
}  // namespace velto
