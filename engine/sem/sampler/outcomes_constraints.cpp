// Labelled parameters: every label used in several places becomes one shared
// parameter, drawn directly from its conjugate conditional where the models
// allow it and by a Metropolis step otherwise; a label used once is only
// bound, so expressions read the model's value; a generated label receives
// the value of its computation.

#include "sem/sampler/outcomes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "evaluate/operations.hpp"
#include "model/scale_info.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/parameter_solution.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/computation.hpp"
#include "sem/sampler/constraint_factoring.hpp"

namespace velto {
namespace sem {

namespace {

estimator::parameterT<double> copyOf(const estimator::constraint& shared) {
  return estimator::parameterT<double>(shared.param.value, shared.param.occurrences,
                                       shared.param.slots);
}

estimator::Outcome& entryAt(const std::vector<std::shared_ptr<estimator::Outcome>>& models,
                            unsigned position) {
  if (position >= models.size() || !models[position])
    throw error_debug("No outcome model at position " + std::to_string(position) + ".");
  return *models[position];
}

/// Log prior kernel of a residual variance under the run's prior code:
/// inverse gamma (1, 0.5) for code 1, flat for code 2, 1/v otherwise; the
/// same priors the conjugate draw uses.
estimator::constraint::function residualVariancePrior(const int code) {
  return [code](const double& value, const arma::Mat<double>&) {
    if (!(value > 0.0)) return -std::numeric_limits<double>::infinity();
    if (code == 1) return -2.0 * std::log(value) - 0.5 / value;
    if (code == 2) return 0.0;
    return -std::log(value);
  };
}

/// Whether a label names something besides residual variances: its
/// variances then move the models' whole likelihoods.
bool mixedLabel(const std::vector<model::constraint_info>& places) {
  return std::any_of(places.begin(), places.end(), [](const model::constraint_info& place) {
    return place.type != param_residual_variance;
  });
}

/// A shared residual variance over models with own-level phantom variables,
/// whose loadings and unique variances grow with sigma: after each step they
/// follow the value kept (the step itself scores each value with its own).
class variance_with_loadings : public estimator::constraint {
 public:
  std::vector<function> refresh;  ///< the models' loading refreshes, called with 0

  explicit variance_with_loadings(const estimator::constraint& shared)
      : estimator::constraint(shared) {}

  /// The models' whole likelihoods read the loadings and unique variance of
  /// the last refresh: each value is refreshed before the terms score it.
  void refreshBeforeTerms() {
    std::vector<function> first;
    for (const function& f : refresh) {
      first.emplace_back(
          [f](const double&, const arma::Mat<double>& data) { return f(0.0, data); });
    }
    funcs.insert(funcs.begin(), first.begin(), first.end());
  }

  void draw(const arma::Mat<double>& data) override {
    estimator::constraint::draw(data);
    for (const function& f : refresh) f(0.0, data);
  }
};

}  // namespace

void Outcomes::bindConstraints(const ModelList& list, const arma::Mat<double>& data) {
  for (const model::parameter& label : list.constraints()) {
    const std::string name = label.label();
    const auto found = parameter_map.find(name);
    if (found == parameter_map.end() || !found->second.node)
      throw error_debug("Could not find parameter name in map.");
    const model::parameter_info& entry = found->second;
    estimator::constraint shared = gatherLabel(list, label, entry, data);

    if (entry.generated) {
      // The first model named by the label must be the computation.
      std::shared_ptr<Computation> computation;
      for (std::size_t i = 0; i < list.models.size(); ++i) {
        if (!(list.models[i] == name)) continue;
        if (i < models.size()) computation = std::dynamic_pointer_cast<Computation>(models[i]);
        break;
      }
      if (!computation) throw error_debug("Could not find computation in models.");
      computation->link = std::make_shared<estimator::parameterT<double>>(copyOf(shared));
      continue;
    }
    // A Yeo-Johnson lambda handed its step over to the label, which must
    // then draw it even when the label is used once.
    const std::vector<model::constraint_info> places = list.constraintInfo(label);
    const bool lambda =
        std::any_of(places.begin(), places.end(),
                    [](const model::constraint_info& place) { return place.type == param_yjt; });
    if (entry.uses <= 1 && !lambda) {
      // The model keeps drawing the parameter; the name reads its storage.
      entry.node->set(shared.ptr());
      continue;
    }

    // Expressions that name the label read the shared value from its node.
    shared.param += estimator::parameterT<double>(0.0, 0, {entry.node->get()});
    std::shared_ptr<estimator::constraint> drawn;
    if (Estimator::use_autosolver) {
      const std::vector<model::autosolver_info> records = list.autosolverInfo(label);
      if (!records.empty()) {
        bool variances = true;
        // Under an own-level phantom share the loadings grow with the
        // residual SD, so the variance's conditional is no inverse gamma:
        // the label keeps its Metropolis step.
        bool shared_with_phantom = false;
        for (const model::autosolver_info& r : records) {
          variances = variances && r.distribution == variance_parameter;
          const estimator::Outcome& model = entryAt(models, r.modelIndex);
          shared_with_phantom = shared_with_phantom || (!model.phantom_columns.empty() &&
                                                        !model.phantom_columns[0].empty());
        }
        if (!(variances && shared_with_phantom))
          drawn = variances ? varianceSolver(records, shared)
                            : scalarSolver(list, records, entry, shared);
      }
    }
    if (!drawn) {
      std::vector<estimator::constraint::function> refresh;
      for (const model::constraint_info& place : places) {
        if (place.type != param_residual_variance) continue;
        estimator::Outcome& model = entryAt(models, place.modelIndex);
        if (model.phantom_columns.empty() || model.phantom_columns[0].empty()) continue;
        const estimator::constraint loading = model.constraint(param_loading, 0, model.own_level);
        refresh.insert(refresh.end(), loading.funcs.begin(), loading.funcs.end());
      }
      if (!refresh.empty()) {
        auto kept = std::make_shared<variance_with_loadings>(shared);
        kept->refresh = std::move(refresh);
        if (mixedLabel(places)) kept->refreshBeforeTerms();
        drawn = kept;
      }
    }
    constraints.push_back(drawn ? drawn : std::make_shared<estimator::constraint>(shared));
  }
}

estimator::constraint Outcomes::gatherLabel(const ModelList& list, const model::parameter& label,
                                            const model::parameter_info& entry,
                                            const arma::Mat<double>& data) {
  estimator::constraint shared(label.label());
  const std::vector<model::constraint_info> places = list.constraintInfo(label);
  const bool mixed = mixedLabel(places);

  // Blocks that already added their part; -1 stands for "in no block".
  std::set<int> seen{-1};
  // Models whose data likelihood is already in the target. A variance
  // model's place stands for its outcome model's likelihood, so a label on a
  // mean coefficient and on its variance model weighs the data once.
  std::set<unsigned> weighed;
  const std::vector<model::scale_info> scale_pairs = list.scale_pairs();
  for (const model::constraint_info& place : places) {
    estimator::Outcome& model = entryAt(models, place.modelIndex);
    estimator::constraint part = model.constraint(place.type, place.position, place.qualifier);
    if (place.type == param_coefficient) {
      part.variance = model.betaCovB(data, place.position);
      part.contributions = 1;
      part.tuner.accepted = 0;
      part.tuner.total = 0;
    }
    if (place.type == param_residual_variance && mixed) {
      // Next to a coefficient the variance moves the model's whole likelihood.
      part.funcs.clear();
      part += model.constraint(param_computation, place.position, place.qualifier);
    }
    const bool data_term = place.type == param_coefficient ||
                           place.type == param_computation ||
                           (place.type == param_residual_variance && mixed);
    if (data_term) {
      unsigned owner = place.modelIndex;
      for (const model::scale_info& pair : scale_pairs)
        if (pair.scaleModel == owner) owner = pair.outcomeModel;
      if (!weighed.insert(owner).second) part.funcs.clear();
    }
    const int block = list.has_multi(place.modelIndex);
    if (seen.count(block) == 0) {
      if (place.type != param_residual_variance || entry.uses >= 2) {
        seen.insert(block);
        part += entryAt(models, static_cast<unsigned>(block)).constraint(place.type, 0, 0);
      }
    }
    shared += part;
  }
  // Each model gave its likelihood only, so the prior enters once; next to a
  // PARAMETER statement, that statement's prior stands instead.
  if (!mixed && !places.empty()) shared.funcs.push_back(residualVariancePrior(prior));
  estimator::constraint::function lambda_prior;
  bool stated = false;
  for (const model::constraint_info& place : places) {
    stated = stated || place.type == param_value;
    if (place.type == param_yjt && !lambda_prior)
      lambda_prior = lambdaPrior(models[place.modelIndex]);
  }
  if (lambda_prior && !stated) shared.funcs.push_back(lambda_prior);
  return shared;
}

std::shared_ptr<estimator::constraint> Outcomes::varianceSolver(
    const std::vector<model::autosolver_info>& records, const estimator::constraint& shared) {
  // (sum of squares, degrees of freedom) of the prior; a PARAMETER statement
  // brings its own prior as one of the records.
  double ss = 0.0, df = 0.0;
  bool stated = false;
  for (const model::autosolver_info& r : records)
    stated = stated || entryAt(models, r.modelIndex).data_type == data::parameter;
  if (!stated) {
    if (prior == 1) {
      ss = 1.0;
      df = 2.0;
    } else if (prior == 2) {
      df = -2.0;
    }
  }
  auto solver = std::make_shared<autosolver::solver<autosolver::inv_gamma>>(generator.get());
  const double shape = df / 2.0, scale = ss / 2.0;
  solver->factors.emplace_back(
      [shape, scale](const arma::Mat<double>& data, const autosolver::inv_gamma& in) {
        return autosolver::inv_gamma::_prior(data, in, shape, scale);
      });
  for (const model::autosolver_info& r : records)
    solver->factors.push_back(entryAt(models, r.modelIndex).distributionFunc(r.distribution));
  return std::make_shared<estimator::auto_constraint<autosolver::inv_gamma>>(
      solver, copyOf(shared), shared.label);
}

std::shared_ptr<estimator::constraint> Outcomes::scalarSolver(
    const ModelList& list, const std::vector<model::autosolver_info>& records,
    const model::parameter_info& entry, const estimator::constraint& shared) {
  auto solver = std::make_shared<autosolver::solver<autosolver::normal_1D>>(generator.get());
  // The label as computed terms name it.
  const evaluate::node reference(evaluate::CMD::VAR,
                                 new evaluate::node(static_cast<double>(entry.index)));

  // Members of a block give one solution each, joined per block; blocks in
  // ascending position so the factor order is the same everywhere.
  struct group {
    std::vector<autosolver::solution> solutions;
    std::vector<unsigned> columns;
  };
  std::map<int, group> groups;

  for (const model::autosolver_info& r : records) {
    estimator::Outcome& model = entryAt(models, r.modelIndex);
    autosolver::index_column positions(r.fixedPositions.size());
    autosolver::index_column columns(r.fixedPositions.size());
    for (std::size_t k = 0; k < r.fixedPositions.size(); ++k) {
      const unsigned p = r.fixedPositions[k];
      if (p >= model.predictor_columns.n_elem)
        throw error_debug("Coefficient " + std::to_string(p) + " asked of a model with " +
                          std::to_string(model.predictor_columns.n_elem) + " predictors.");
      positions(k) = p;
      columns(k) = model.predictor_columns(p);
    }
    auto own = std::make_shared<autosolver::_parameter_solution>(reference, columns, positions);
    const auto n_predictors = static_cast<std::uint32_t>(model.predictor_columns.n_elem);
    for (const unsigned q : r.computationPositions) {
      if (q >= model.predictor_computes.size() || !model.predictor_computes[q])
        throw error_debug("Computed term " + std::to_string(q) + " asked of a model with " +
                          std::to_string(model.predictor_computes.size()) + " computed terms.");
      std::shared_ptr<evaluate::node> part = labelledPart(*model.predictor_computes[q], reference);
      if (!part) return nullptr;  // not linear in the label: Metropolis instead
      *own += autosolver::computation{part, n_predictors + q};
    }
    const autosolver::solution s(own);

    const int block = list.has_multi(r.modelIndex);
    if (block < 0) {
      solver->factors.push_back(model.distributionFunc(r.distribution, s));
      continue;
    }
    if (model.outcome_columns.n_elem != 1)
      throw error_debug("Does not work for multivariate models");
    group& g = groups[block];
    g.solutions.push_back(s);
    g.columns.push_back(static_cast<unsigned>(model.outcome_columns(0)));
  }
  for (const auto& g : groups) {
    const estimator::Outcome& block = entryAt(models, static_cast<unsigned>(g.first));
    solver->factors.push_back(block.distributionFunc(
        scalar_parameter,
        autosolver::solution::multivariate(g.second.solutions, g.second.columns)));
  }
  return std::make_shared<estimator::auto_constraint<autosolver::normal_1D>>(
      solver, copyOf(shared), shared.label);
}

}  // namespace sem
}  // namespace velto
