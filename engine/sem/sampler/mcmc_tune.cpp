#include <vector>

#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

// Whether any record of the chain, outcome side first, satisfies `test`.
template <class Test>
bool any_record(const Estimator* outcomes,
                const std::vector<std::unique_ptr<Variable>>& covariate_models, Test test) {
  if (outcomes != nullptr) {
    for (const tune_results& list : outcomes->acceptance())
      for (const tune_obj& record : list.records)
        if (test(record)) return true;
  }
  for (const auto& model : covariate_models)
    for (const tune_obj& record : model->tuneResults().records)
      if (test(record)) return true;
  return false;
}

}  // namespace

void Mcmc::tune() const {
  if (outcomes) outcomes->tune();
  // Covariate models weigh the outcome models in their steps only when
  // there are some, and tune those steps only then.
  const bool with_outcomes = static_cast<bool>(outcomes);
  for (const auto& model : covariate_models) model->tune(with_outcomes);
}

void Mcmc::tune_check() const {
  if (outcomes) outcomes->tune_check();
  for (const auto& model : covariate_models) model->tuneResults().check();
}

bool Mcmc::tune_warning() const {
  return any_record(outcomes.get(), covariate_models,
                    [](const tune_obj& record) { return record.failed(); });
}

bool Mcmc::hasTuningInfo() const {
  return any_record(outcomes.get(), covariate_models,
                    [](const tune_obj& record) { return record.total != 0; });
}

}  // namespace sem
}  // namespace velto
