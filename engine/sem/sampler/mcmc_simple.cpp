#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::addSimpleSlopes(const SimpleList& list) { simple_list = list; }

void Mcmc::computeSimpleSlopes() {}

arma::Col<double> Mcmc::getSimpleSlopes() const { return simple_list.estimates(); }

}  // namespace sem
}  // namespace velto
