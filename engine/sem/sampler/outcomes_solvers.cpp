// Conjugate normal solvers of drawn variables: the last construction stage.

#include "sem/sampler/outcomes.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "evaluate/node.hpp"
#include "model/autosolver_info.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/sampler/solver_wiring.hpp"

namespace velto {
namespace sem {

namespace {

using normal_solver = autosolver::solver<autosolver::normal>;
using autosolver::solution;

/// `Model::kind` of a missingness model; no variable type has this code.
constexpr int missingness_kind = 6;

estimator::Outcome& entry(const std::vector<std::shared_ptr<estimator::Outcome>>& models,
                          const std::size_t position) {
  if (position >= models.size() || !models[position])
    throw error_debug("No outcome model at position " + std::to_string(position) + ".");
  return *models[position];
}

unsigned element(const std::vector<unsigned>& list, const std::size_t j, const char* what) {
  if (j >= list.size()) throw error_debug(std::string("No ") + what + " column for outcome " +
                                          std::to_string(j) + ".");
  return list[j];
}

unsigned element(const estimator::index_column& list, const std::size_t j, const char* what) {
  if (j >= list.n_elem) throw error_debug(std::string("No ") + what + " column at position " +
                                          std::to_string(j) + ".");
  return static_cast<unsigned>(list(j));
}

/// The solutions and outcome columns of the users that belong to one block.
struct block_group {
  std::vector<solution> solutions;
  std::vector<unsigned> columns;
};

/// The drawn variable inside the computed terms Q of `user`, each term with
/// the variable factored out; false when a term is not linear in it.
bool product_solution(const estimator::Outcome& user, const model::autosolver_info& record,
                      const unsigned column, solution& out) {
  const evaluate::node variable("#DATA", new evaluate::node(static_cast<double>(column)));
  const std::vector<estimator::compute>& computes = user.predictor_computes;
  for (const unsigned q : record.computationPositions) {
    if (q >= computes.size() || !computes[q])
      throw error_debug("No computed term at position " + std::to_string(q) + ".");
  }
  solution s = solution::product(record.fixedPositions, column);
  const unsigned first_computed = static_cast<unsigned>(user.predictor_columns.n_elem);
  for (const unsigned q : record.computationPositions) {
    // Linear only when it occurs once: x * x cannot be factored.
    if (computes[q]->count(&variable) != 1) return false;
    std::unique_ptr<evaluate::node> work(computes[q]->copy());
    work->convert_minus();
    work->expand_multi(&variable);
    if (work->count(&variable) != 1 || !work->distribute_plus(&variable)) return false;
    std::unique_ptr<evaluate::node> term(work->factor_out(&variable));
    if (!term) return false;
    term->remove(&variable);
    autosolver::computation factor;
    factor.node = std::shared_ptr<evaluate::node>(term.release());
    factor.index = q + first_computed;
    *s += factor;
  }
  out = s;
  return true;
}

/// The solver of outcome term j of model k; null when the term has nothing
/// to draw, no model uses it linearly, or a contribution cannot be factored.
std::shared_ptr<normal_solver> solver_of(
    const ModelList& list, const std::vector<std::shared_ptr<estimator::Outcome>>& models,
    Random* generator, const std::size_t k, const std::size_t j) {
  const Model& model = list.models[k];
  const model::anyVariable& term = model.outcomes[j];
  const estimator::Outcome& own = entry(models, k);
  if (!own.impute && own.data_type != data::ordinal) return nullptr;
  const std::vector<model::autosolver_info> records = list.autosolverInfo(term);
  if (records.empty()) return nullptr;
  if (term.modelType == model::phantom && records.size() != 2) return nullptr;

  const int level = static_cast<int>(own.own_level);
  auto solver = std::make_shared<normal_solver>(generator);
  solver->factors.reserve(records.size() + 1);
  if (model.outcomes.size() == 1) {
    const int block = list.has_multi(term);
    if (block < 0) {
      solver->factors.push_back(own.distributionFunc(plain_predictor, solution(), level));
    } else {
      const solution self = solution::constant(element(own.outcome_columns, j, "outcome"),
                                               autosolver::computation::none);
      solver->factors.push_back(
          entry(models, static_cast<std::size_t>(block)).distributionFunc(plain_predictor, self, level));
    }
  }

  // Ordered by block position, so the factor order is the same everywhere.
  std::map<int, block_group> groups;
  for (const model::autosolver_info& record : records) {
    const estimator::Outcome& user = entry(models, record.modelIndex);
    const std::vector<unsigned>& positions = record.fixedPositions;
    solution s;
    if (record.distribution == computed_predictor) {
      unsigned column = 0;
      if (own.data_type == data::ordinal) {
        column = element(model.latentIndicators(), j, "latent");
      } else if (own.data_type == missingness_kind) {
        column = element(model.missingIndicators(), j, "missing-indicator");
      } else {
        column = element(own.outcome_columns, j, "outcome");
      }
      if (!product_solution(user, record, column, s)) return nullptr;
    } else if (record.distribution == phantom_predictor) {
      if (positions.empty() || user.phantom_columns.empty() ||
          user.phantom_columns.front().n_elem <= positions.front())
        return nullptr;
      s = solution::constant(positions.front(), element(user.phantom_columns.front(),
                                                        positions.front(), "phantom"));
    } else {
      if (positions.empty()) throw error_debug("No coefficient of a drawn predictor.");
      s = solution::constant(positions.front(),
                             element(user.predictor_columns, positions.front(), "predictor"));
    }

    const int block = list.has_multi(record.modelIndex);
    if (block < 0) {
      solver->factors.push_back(user.distributionFunc(record.distribution, s, level));
    } else {
      if (user.outcome_columns.n_elem != 1)
        throw error_debug("Does not work for multivariate models");
      block_group& group = groups[block];
      group.solutions.push_back(s);
      group.columns.push_back(static_cast<unsigned>(user.outcome_columns(0)));
    }
  }
  for (const auto& group : groups) {
    const solution joint = solution::multivariate(group.second.solutions, group.second.columns);
    solver->factors.push_back(entry(models, static_cast<std::size_t>(group.first))
                                  .distributionFunc(plain_predictor, joint, level));
  }
  return solver;
}

}  // namespace

void attachSolvers(const ModelList& list,
                   const std::vector<std::shared_ptr<estimator::Outcome>>& models,
                   Random* generator) {
  for (std::size_t k = 0; k < list.models.size(); ++k) {
    const Model& model = list.models[k];
    if (model.link == model::link_yjt || model.link == model::link_yjt_scale) continue;
    if (model.kind() == data::multi_marker) continue;
    const bool several = model.outcomes.size() > 1;
    for (std::size_t j = 0; j < model.outcomes.size(); ++j) {
      // The model sees a transformed outcome on its own scale, while the
      // models that use the variable see it untransformed: their factors do
      // not combine into one normal conditional.
      std::shared_ptr<normal_solver> solver =
          model.outcomes[j].isTransformed ? nullptr : solver_of(list, models, generator, k, j);
      // Multivariate models take their k-th solver as outcome k, so every
      // term gets its call, empty where it has no solver.
      if (solver || several) entry(models, k).addDist(std::move(solver), plain_predictor);
    }
  }
}

void Outcomes::wireSolvers(const ModelList& list) {
  if (!use_autosolver) return;
  attachSolvers(list, models, generator.get());
}

}  // namespace sem
}  // namespace velto
