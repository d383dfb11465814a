/*
 * Gathers parameters, parameter counts, correlations and likelihoods from the outcome set and the
 * covariate models. The object-wide getters put the outcome part first and then the covariate
 * models in list order, so getTotalParams() adds up its parts in the order getParams() joins them.
 * The overloads taking a column pick one covariate model and ignore the outcome set. While no
 * outcome set exists, its share is an empty result or zero.
 */
#include "sem/sampler/mcmc.hpp"

#include <cstdint>

namespace velto {
namespace sem {

namespace {

// The covariate model that reports for a data column: the first whose own
// variable starts at that column or whose kind code is column + 3.
const Variable* covariate_model_of(const std::vector<std::unique_ptr<Variable>>& models,
                                   const unsigned& column) {
  // Widened to 64 bits before the addition: in 32-bit unsigned arithmetic column 4294967295 plus 3
  // would wrap to 2 and could match a small kind code.
  const std::int64_t by_kind = static_cast<std::int64_t>(column) + 3;
  for (const auto& model : models) {
    // The emptiness test must come first, since a model without data columns has no element 0 to
    // read.
    if ((!model->data_columns.is_empty() && model->data_columns(0) == column) ||
        static_cast<std::int64_t>(model->kind) == by_kind)
      return model.get();
  }
  return nullptr;
}

}  // namespace

arma::Col<double> Mcmc::getParams() const {
  arma::Col<double> out;
  if (outcomes) out = outcomes->params(data);
  for (const auto& model : covariate_models) out = arma::join_cols(out, model->params());
  return out;
}

arma::Col<double> Mcmc::getParams(unsigned column) const {
  const Variable* model = covariate_model_of(covariate_models, column);
  if (model == nullptr) return arma::Col<double>();
  return model->params();
}

unsigned Mcmc::getTotalParams() const {
  const unsigned outcome_side = outcomes ? outcomes->n_params(data) : 0u;
  return outcome_side + getCovariateModelNumParams();
}

unsigned Mcmc::getTotalParams(unsigned column) const {
  const Variable* model = covariate_model_of(covariate_models, column);
  return model == nullptr ? 0u : model->numParams();
}

unsigned Mcmc::getCovariateModelNumParams() const {
  unsigned total = 0;
  for (const auto& model : covariate_models) total += model->numParams();
  return total;
}

unsigned Mcmc::getCovariateEstimatedNParams() const {
  unsigned total = 0;
  for (const auto& model : covariate_models) total += model->n_estimated();
  return total;
}

unsigned Mcmc::getNumberCorrelations() const {
  return outcomes ? outcomes->n_correlations() : 0u;
}

arma::Cube<double> Mcmc::getLikelihoods() const {
  // Weighted likelihoods have no per-unit information criteria.
  const bool weighted =
      !sampling_weights.combined.is_empty() || !sampling_weights.level_weights.empty();
  // The empty cube means that no likelihoods are available, so a caller has to test for it before
  // indexing.
  if (!outcomes || weighted) return arma::Cube<double>();
  return outcomes->likelihood(data);
}

arma::Col<double> Mcmc::getCorrelations() const {
  if (!outcomes) return arma::Col<double>();
  return outcomes->correlations(data);
}

}  // namespace sem
}  // namespace velto
