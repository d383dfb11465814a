#include "sem/sampler/outcomes.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

Outcomes::Outcomes(const Mcmc* mcmc_, const ModelList& list, arma::Mat<double>& data,
                   const std::shared_ptr<Random>& rng_, const int* priors)
    : mcmc(mcmc_) {
  initialise(list, rng_, priors);
  buildModels(list, data, priors);
  imputeFirst(list, data);
  bindVariances(list);
  wireLikelihoods(list);
}

void Outcomes::initialise(const ModelList&, const std::shared_ptr<Random>& rng_, const int*) {
  generator = rng_;
}
void Outcomes::buildModels(const ModelList& list, arma::Mat<double>&, const int*) {
  if (!list.models.empty()) throw error_debug("Outcome models are not available yet.");
}
void Outcomes::imputeFirst(const ModelList&, arma::Mat<double>&) const {}
void Outcomes::bindVariances(const ModelList&) {}
void Outcomes::wireLikelihoods(const ModelList&) {}

}  // namespace sem
}  // namespace velto
