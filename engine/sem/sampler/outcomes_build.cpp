#include "sem/sampler/outcomes.hpp"

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "sem/sampler/constraint_checks.hpp"
#include "sem/sampler/first_imputation.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

Outcomes::Outcomes(const Mcmc* sampler, const ModelList& list, arma::Mat<double>& data,
                   const std::shared_ptr<Random>& chain_rng, const int* priors) {
  if (sampler == nullptr) throw error_debug("The outcome set needs its chain sampler.");
  if (!chain_rng) throw error_debug("The outcome set needs the chain's generator.");
  if (priors == nullptr) throw error_debug("The outcome set needs the prior codes.");
  checkList(list);
  mcmc = sampler;

  initialise(list, chain_rng, priors);
  buildModels(list, data, priors);
  for (const Model& model : list.models) firstImputation(model, data);
  buildBlocks(list);
  buildParameters(list);
  linkVariances(list);
  bindVariances(list);
  bindConstraints(list, data);
  // Phantom correlations come with the phantom models.
  wireLikelihoods(list);
  wireSolvers(list);
}

void Outcomes::checkList(const ModelList& list) {
  // Entry i of `models` belongs to model i only when these come last.
  bool parameters_seen = false;
  for (const Model& model : list.models) {
    const int kind = model.kind();
    if (kind == data::parameter || kind == data::computation) {
      parameters_seen = true;
    } else if (parameters_seen) {
      throw error_debug("PARAMETER models must follow all other models.");
    }
  }
  refuseSharedRandomVariance(list);
}

void Outcomes::initialise(const ModelList& list, const std::shared_ptr<Random>& chain_rng,
                          const int* priors) {
  L = static_cast<int>(mcmc->levels);
  generator = chain_rng;
  parameter_map = list.generate_map();
  cluster = mcmc->clusters(L - 1);
  prior = priors[0];

  const std::vector<evaluate::node*> trees = list.get_evaluates();
  evaluates.reserve(trees.size());
  for (evaluate::node* tree : trees) evaluates.emplace_back(tree);
  // A define without an expression has no tree to draw from.
  for (const auto& tree : evaluates) {
    if (tree) tree->register_rng(generator);
  }
  models.reserve(list.models.size());
}

void Outcomes::buildBlocks(const ModelList& list) {
  for (const Model& model : list.models) {
    if (model.kind() == data::multi_marker)
      throw error_debug("Multivariate residual blocks are not available yet.");
  }
}

}  // namespace sem
}  // namespace velto
