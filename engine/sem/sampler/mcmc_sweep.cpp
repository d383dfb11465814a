#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::oneRep() { throw error_debug("Mcmc::oneRep is not available yet."); }
void Mcmc::computePostDraw() const {}
std::vector<double> Mcmc::getPostDraw() const { return {}; }

}  // namespace sem
}  // namespace velto
