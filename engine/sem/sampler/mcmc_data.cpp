#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

arma::Mat<double> Mcmc::getData(const bool&, const bool&, const bool&) {
  throw error_debug("Mcmc::getData is not available yet.");
}

arma::Mat<double> Mcmc::getData() { throw error_debug("Mcmc::getData is not available yet."); }

arma::Mat<double> Mcmc::getLatent() const {
  throw error_debug("Mcmc::getLatent is not available yet.");
}

}  // namespace sem
}  // namespace velto
