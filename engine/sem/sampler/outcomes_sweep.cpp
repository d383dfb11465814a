/*
 * Runs a sampling sweep over the outcome models and then the constraints shared among them, and
 * tunes and checks both groups in that same order. Each pass walks the containers in stored order,
 * except that a draw can move latent and phantom models to the front.
 */
#include <cmath>
#include <cstdio>

#include "core/variable_type.hpp"
#include "sem/framework/codes.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem {

namespace {

// Latent and phantom variables are predictors of other models; drawn first,
// every other model sees their values of this sweep.
bool drawn_first(const estimator::Outcome& model) {
  return model.data_type == data::latent || model.data_type == data::phantom;
}

}  // namespace

void Outcomes::draw(arma::Mat<double>& data) {
  const bool first_pass = Estimator::optimize_draws;
  if (first_pass) {
    for (const auto& model : models)
      if (drawn_first(*model)) model->draw(data);
  }
  // With the first pass on, the models already drawn are skipped; with it off, this loop draws
  // them all, so each model draws once per sweep either way.
  for (const auto& model : models)
    if (!first_pass || !drawn_first(*model)) model->draw(data);
  for (const auto& shared : constraints) shared->draw(data);
}

void Outcomes::tune() {
  for (const auto& model : models) model->tune();
  for (const auto& shared : constraints) {
    if (shared->contributions == 0) continue;
    tune_obj& record = shared->tuner;
    if (estimator::constraint::print_debug) {
      std::printf("multiplier=%7.4f; stddev=%7.4f; probs=%6.3f;\n", record.multiplier,
                  std::sqrt(shared->variance) * record.multiplier, record.rate());
      std::fflush(stdout);
    }
    if (record.kind != tune_logistic) record.tune();
  }
}

void Outcomes::tune_check() {
  for (const auto& model : models) model->tuneResults().check();
  for (const auto& shared : constraints) {
    tune_results single{shared->tuner};
    single.check();
  }
}

}  // namespace sem
}  // namespace velto
