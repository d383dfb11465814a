/*
 * Constructs a chain's outcome set in a fixed sequence of stages. The list is checked, shared
 * records are set up, the models are built and the working data get first values. Only then are
 * residual blocks formed and parameters, variances, constraints, phantoms, likelihoods and solvers
 * wired to the models. Blocks and members own each other, so a failure in the later stages must
 * undo those links by hand. The class of a block follows from its members' links, its weights and
 * its fixed correlations.
 */
#include "sem/sampler/outcomes.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "sem/sampler/constraint_checks.hpp"
#include "sem/sampler/first_imputation.hpp"
#include "sem/models/block/multi_scale.hpp"
#include "sem/models/block/multi_struct.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/models/block/multi_weighted_struct.hpp"
#include "sem/models/block/multi_weighted_unstruct.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/own_level.hpp"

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
  // Runs once buildModels has returned and before bindConstraints and bindPhantoms, the later
  // stages that read the working data.
  for (const Model& model : list.models) firstImputation(model, data);
  // The guarded part starts at the first stage that can tie blocks and members into ownership
  // cycles.
  try {
    buildBlocks(list);
    buildParameters(list);
    linkVariances(list);
    bindVariances(list);
    bindConstraints(list, data);
    bindPhantoms(list, data);
    wireLikelihoods(list);
    wireSolvers(list);
  } catch (...) {
    // No destructor runs for a set that was never built.
    releaseBlocks();
    throw;
  }
}

// Resetting the member's side is enough to break each cycle. Null entries are skipped, because a
// constructor that fails halfway may call this too.
void Outcomes::releaseBlocks() {
  for (const auto& model : models) {
    if (model) model->multi.reset();
  }
}

void Outcomes::checkList(const ModelList& list) {
  // Entry i of `models` belongs to model i only when these come last.
  bool parameters_seen = false;
  // The flag never falls back, so a regression, a parameter and a computation pass in that order,
  // while a regression after the parameter throws.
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
  // Set first, because the cluster view below is requested for level L - 1.
  L = static_cast<int>(mcmc->levels);
  generator = chain_rng;
  parameter_map = list.generate_map();
  cluster = mcmc->clusters(L - 1);
  // Copied into a member because most block classes are handed the address of `prior`, which must
  // therefore hold its value before buildBlocks runs.
  prior = priors[0];

  const std::vector<evaluate::node*> trees = list.get_evaluates();
  evaluates.reserve(trees.size());
  // The set takes ownership of the raw trees here. The reserve above keeps emplace_back from
  // reallocating while some trees are still unowned.
  for (evaluate::node* tree : trees) evaluates.emplace_back(tree);
  // A define without an expression has no tree to draw from.
  for (const auto& tree : evaluates) {
    if (tree) tree->register_rng(generator);
  }
  models.reserve(list.models.size());
}

void Outcomes::buildBlocks(const ModelList& list) {
  for (const unsigned b : list.subset_multi()) {
    const Model& block = list.models[b];
    if (block.kind() != data::multi_marker) continue;
    if (list.find_multi(block).empty()) throw error_debug("Could not find models for multi");

    std::vector<std::shared_ptr<estimator::Outcome>> members;
    std::vector<estimator::index_column::elem_type> fixed_positions;
    std::vector<double> fixed_values;
    bool scale_member = false;
    // Position i in `block.fixed` is also the member's position in `members`, and the fixed
    // variances refer to members by it. Each term belongs to the first model that lists it among
    // its outcomes.
    for (std::size_t i = 0; i < block.fixed.size(); ++i) {
      const model::anyVariable& term = block.fixed[i];
      std::size_t k = 0;
      while (k < list.models.size() &&
             std::find(list.models[k].outcomes.begin(), list.models[k].outcomes.end(), term) ==
                 list.models[k].outcomes.end())
        ++k;
      if (k == list.models.size() || k >= models.size() || !models[k])
        throw error_debug("Unable to find model in multi.");
      const Model& own = list.models[k];
      const model::parameter& variance = own.residualVariance;
      // A label computed from other parameters cannot be drawn by the block, so it is refused. The
      // lookup relies on the map filled in initialise.
      if (variance.isLabelled) {
        const auto entry = parameter_map.find(variance.label());
        if (entry != parameter_map.end() && entry->second.generated)
          throw error(
              "ERROR: Cannot set variances to a computed parameter with multivariate models.\n"
              "       Phantom variable correlations are required.\n"
              "       Set 'OPTIONS: use_phantom;' and rerun the model.");
      }
      // Collects the variances the block must hold constant. With a free first term, a second
      // fixed at 0.5 and an ordinal third, positions become {1, 2} and values {0.5, 1}. An ordinal
      // term with a fixed value of its own takes this first branch and keeps that value.
      if (!term.param.isEmpty && !term.param.isEstimated) {
        fixed_positions.push_back(i);
        fixed_values.push_back(term.param.value());
      } else if (term.variable && term.variable->type == data::ordinal) {
        fixed_positions.push_back(i);
        fixed_values.push_back(1.0);
      }
      // One member with either link is enough to turn the whole block into a location-scale block.
      scale_member = scale_member || own.link == model::link_yjt_scale ||
                     own.link == model::link_with_scale;
      members.push_back(models[k]);
    }

    const std::pair<std::vector<unsigned>, std::vector<double>> correlations =
        block.fixed_correlations();
    const bool fixed_correlations = !correlations.first.empty();
    const bool weighted = block.link == model::link_weighted;
    if (weighted && scale_member) throw error_debug("MultiScale models do not support weights.");
    // The location-scale block draws every correlation: a fixed one would be
    // sampled as if free.
    if (scale_member && fixed_correlations)
      throw error(
          "ERROR: A residual correlation cannot be fixed when an outcome of its block has a "
          "variance model.\n"
          "       Leave the correlation free or remove the variance model.");

    const unsigned level = ownLevel(static_cast<unsigned>(L), static_cast<unsigned>(block.levels));
    const estimator::cluster view = mcmc->clusters(block.levels);
    const estimator::index_column positions(fixed_positions);
    const arma::Col<double> values(fixed_values);
    std::shared_ptr<Multi> made;
    // Weights and fixed correlations have already been refused for scale members, so this branch
    // drops neither of them.
    if (scale_member) {
      made = std::make_shared<MultiScale>(this, members, level, view, positions, values);
    } else if (fixed_correlations) {
      const estimator::index_column pairs(
          arma::conv_to<estimator::index_column>::from(arma::Col<unsigned>(correlations.first)));
      const arma::Col<double> rhos(correlations.second);
      if (weighted) {
        made = std::make_shared<MultiWeightedStruct>(this, members, level, view, &prior,
                                                     positions, values, pairs, rhos,
                                                     mcmc->weights(block.levels));
      } else {
        made = std::make_shared<MultiStruct>(this, members, level, view, &prior, positions,
                                             values, pairs, rhos);
      }
    } else if (weighted) {
      made = std::make_shared<MultiWeightedUnstruct>(this, members, level, view, &prior, positions,
                                                     values, mcmc->weights(block.levels));
    } else {
      made = std::make_shared<MultiUnstruct>(this, members, level, view, &prior, positions,
                                             values);
    }
    // The cast gives null for the other block classes, which get no names. Names follow the order
    // of `block.fixed`, the same as the members.
    if (auto* structured = dynamic_cast<MultiStructBlock*>(made.get())) {
      for (const model::anyVariable& term : block.fixed)
        structured->member_names.push_back(term.nameNoModifier());
    }
    // The block fills the slot of its marker model, which must already exist, so list indices stay
    // valid.
    models[b] = made;
    made->register_ptrs();
  }
}

}  // namespace sem
}  // namespace velto
