/*
 * Sets up a joint regression whose outcomes are all latent: construction marks every unit of every
 * factor as one to draw, and the missing percentages are constants to match, whatever the data
 * hold.
 */
#include "sem/models/block/multi_factor.hpp"

#include <cmath>

#include "core/variable_type.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

MultiFactor::MultiFactor(const Estimator* owner, const std::vector<unsigned>& outcomes,
                         const index_column& predictors,
                         const std::vector<estimator::compute>& computes,
                         const unsigned& n_levels, const unsigned& level,
                         const estimator::cluster& view, const int* priors,
                         const bool& draw_resid, const bool& has_intercept)
    : MultiFactor(owner, arma::conv_to<index_column>::from(outcomes), predictors, computes,
                  n_levels, level, view, priors, draw_resid, has_intercept) {}

// Outcome is a virtual base, so it is initialised here rather than by MultiRegression, and a class
// derived from this one must initialise it itself. The body can read cluster and outcome_columns
// because the bases are complete by then.
MultiFactor::MultiFactor(const Estimator* owner, const index_column& outcomes,
                         const index_column& predictors,
                         const std::vector<estimator::compute>& computes,
                         const unsigned& n_levels, const unsigned& level,
                         const estimator::cluster& view, const int* priors,
                         const bool& draw_resid, const bool& has_intercept)
    : estimator::Outcome(owner, data::latent, outcomes, predictors, computes, n_levels, level,
                         true),
      MultiRegression(view, priors, draw_resid, has_intercept,
                      tune_obj{std::sqrt(5.0), 0, 0, 0.55, 0.45, 0.5, tune_latent_alt},
                      "MultiFactor", "factor") {
  index_column every_unit;
  // With no units the unsigned n_units - 1 would wrap to a huge end index, so the list stays
  // empty; four units give 0, 1, 2, 3.
  if (cluster.n_units > 0)
    every_unit = arma::regspace<index_column>(0, static_cast<unsigned long long>(cluster.n_units) - 1);
  drawn_units.assign(outcome_columns.n_elem, every_unit);
}

double MultiFactor::getMissingPercent() const { return 100.0; }

std::vector<double> MultiFactor::getMissingPercents() const {
  return std::vector<double>(outcome_columns.n_elem, 100.0);
}

}  // namespace sem
}  // namespace velto
