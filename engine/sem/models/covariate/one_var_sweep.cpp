/*
 * Runs the sweep steps of a covariate model split over one or more levels: level scores, grand
 * mean, coefficients and missing own-level values. The overloads without an Estimator use Gibbs
 * draws. Those that receive one write a proposal into the shared proposal_data and let the outcome
 * likelihoods judge it. Score and imputation steps finish in variances, which refreshes
 * level_variances and total_sd from the current residual variances and coefficients.
 */
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/one_var.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using namespace covariate_steps;

void OneVar::copyData(const arma::Mat<double>& data) { proposal_data = data; }

void OneVar::drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                           const arma::Mat<double>& X) {
  // A level that takes no step also leaves its variances as they were.
  if (!takes_level_step(l, components.size())) return;
  gibbs_level(components, l, selectors, cluster_sizes, parent_index, grand_mean, Y, X, *rng,
              work[l]);
  // Y serves as level l's own design here: variances checks it against components[l].
  variances(l, Y);
}

void OneVar::drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                           const index_column& mean_columns, const unsigned& l,
                           const arma::Mat<double>& Y, const arma::Mat<double>& X) {
  const unsigned J = static_cast<unsigned>(components.size());
  if (!takes_level_step(l, J)) return;
  const lm means = means_centring();
  const bool writes_means = level_writes_means(means, mean_columns, l);
  // The proposal where the outcome models read it.
  const auto write = [&](const level_work& w) {
    // Captures by reference, so it reads the scores and grand mean as they stand when it is
    // called; only the proposed scores come from w.
    write_level_proposal(proposal_data, l, J, centring() == lm::cwc, means, writes_means,
                         mean_columns, data_columns[0], own_level, row_index,
                         components[0]->scores.memptr(), w.proposal.memptr(), grand_mean,
                         [this](const unsigned& j) { return components[j]->scores.memptr(); });
  };
  // Level l of this model is level l + own_level for the outcomes: with own_level 1, component 1
  // is judged at level 2.
  metropolis_level(outcomes, data, static_cast<int>(l + own_level), components, l, selectors,
                   cluster_sizes, parent_index, grand_mean, Y, X, *rng, tune_records[l], work[l],
                   proposal_data, write);
  variances(l, Y);
}

void OneVar::drawComponent(const arma::Mat<double>&) const {}

void OneVar::drawGrandMean(const arma::Mat<double>& X) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const uword n = top.scores.n_rows;
  // The draw centres on the top level's mean residual with its standard error: a residual variance
  // of 4 over 100 units gives a standard deviation of 0.2.
  const double a = mean_residual(top, X);
  // Flat prior.
  grand_mean = a + std::sqrt(top.residual_variance / static_cast<double>(n)) * rng->rnorm();
}

void OneVar::drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                           const arma::Mat<double>& data, const index_column& mean_columns) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const unsigned J = static_cast<unsigned>(components.size());
  const lm means = means_centring();
  const bool writes_means = grand_mean_writes_means(means, mean_columns, J);
  const double proposal =
      grand_mean_proposal(top, grand_mean, tune_records.back().multiplier, *rng);

  // Start from the current data, so that nothing from an earlier proposal stays in the columns
  // this step does not write.
  copyData(data);
  // Only under cgm do the variable's own values depend on the grand mean; otherwise just the mean
  // columns can change.
  if (centring() == lm::cgm) writeOwnValues(components[0]->scores, proposal);
  if (writes_means)
    write_grand_mean_means(proposal_data, J, means, mean_columns, own_level, row_index, proposal,
                           [this](const unsigned& u) { return components[u]->scores.memptr(); });

  // Flat prior.
  if (accept_grand_mean(outcomes, proposal_data, data, top, X, proposal, grand_mean, 0.0, 0.0,
                        *rng, tune_records.back()))
    grand_mean = proposal;
}

void OneVar::drawParam(const unsigned& l, const arma::Mat<double>& X) const {
  // A level beyond the model is skipped silently here, while variances throws for it.
  if (l >= components.size()) return;
  draw_coefficients(components, l, parent_index, grand_mean, offsets[l], X);
}

void OneVar::imputationMean(const arma::Mat<double>& X) {
  const Component& own = *components[0];
  check_design(X, own, "own-level");
  const bool single = components.size() == 1;
  for (uword i = 0; i < missing_units.n_elem; ++i) {
    const uword unit = missing_units[i];
    // The intercept of a unit is its cluster's score one level up, or the grand mean when there is
    // no such level. A fitted part of 0.5 under a cluster score of 1.3 gives a mean of 1.8.
    const double above = single ? grand_mean : components[1]->scores((*parent_index[0])[unit], 0);
    missing_mean(i, 0) = fitted(X, own.coefficients, unit) + above;
  }
}

void OneVar::drawImputation(const arma::Mat<double>& X) {
  if (has_missing) {
    imputationMean(X);
    const double sd = std::sqrt(components[0]->residual_variance);
    for (uword i = 0; i < missing_units.n_elem; ++i)
      missing_values(i, 0) = missing_mean(i, 0) + sd * rng->rnorm();
    components[0]->setScore(missing_values, missing_units);
  }
  // Needed even with nothing missing, since the residual variance and coefficients may have
  // changed since the last call.
  variances(0, X);
}

// Takes the scores as an argument so that proposed scores can be written before the component
// holds them. Under cwc it also reads components[1], so that centring needs at least two levels.
void OneVar::writeOwnValues(const arma::Mat<double>& s0, const double& mu) {
  const lm centred = centring();
  write_own_values(proposal_data, data_columns[0], units_of_rows(0), centred, s0.memptr(), mu,
                   centred == lm::cwc ? parent_index[0] : nullptr,
                   centred == lm::cwc ? components[1]->scores.memptr() : nullptr);
}

void OneVar::drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                            const arma::Mat<double>& X) {
  if (!has_missing) {
    variances(0, X);
    return;
  }
  check_imputation_centring(centring(), components.size());

  imputationMean(X);
  const Component& own = *components[0];
  const double sigma2 = own.residual_variance;
  // The random walk scales with the residual standard deviation: a multiplier of 0.5 and a
  // variance of 4 give steps of standard deviation 1.
  const double step = tune_records[0].multiplier * std::sqrt(sigma2);
  arma::Mat<double>& proposed = work[0].proposal;
  // Copy every score, as writeOwnValues needs the whole column; only the missing units are then
  // overwritten.
  proposed = own.scores;
  const uword q = missing_units.n_elem;
  for (uword i = 0; i < q; ++i) {
    missing_values(i, 0) = own.scores(missing_units[i], 0) + rng->rnorm() * step;
    proposed(missing_units[i], 0) = missing_values(i, 0);
  }

  // Both likelihoods hold one value per own-level unit, so the proposals can be judged unit by
  // unit.
  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(own_level));
  check_likelihood(ll_current, own.scores.n_rows);
  copyData(data);
  writeOwnValues(proposed, grand_mean);
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(own_level));
  check_likelihood(ll_proposal, own.scores.n_rows);

  // own.scores must still hold the current values here, because the first accessor reads them;
  // setScore may only follow.
  accept_missing(
      missing_units, ll_proposal, ll_current, sigma2,
      [&own](const uword&, const uword& unit) { return own.scores(unit, 0); },
      [this](const uword& i, const uword&) { return missing_mean(i, 0); }, *rng, tune_records[0],
      missing_values);
  components[0]->setScore(missing_values, missing_units);
  variances(0, X);
}

void OneVar::variances(const unsigned& l, const arma::Mat<double>& X) {
  if (l >= components.size())
    throw error_debug("A covariate model has no level " + std::to_string(l) + ".");
  // Under cwc the total comes from level 0 alone, so higher levels leave both results untouched.
  if (centring() == lm::cwc && l != 0) return;
  const Component& part = *components[l];
  check_design(X, part, "level");
  level_variances[l] = part.residual_variance + explained_variance(X, part.coefficients);
  if (centring() == lm::cwc) {
    total_sd = std::sqrt(level_variances[0]);
  } else {
    // Summed afresh from all levels, so updating one level is enough: variances of 1 and 0.44 give
    // a total_sd of 1.2.
    double total = 0.0;
    for (const double v : level_variances) total += v;
    total_sd = std::sqrt(total);
  }
}

}  // namespace sem
}  // namespace velto
