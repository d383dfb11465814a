#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/one_var.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using namespace covariate_steps;

void OneVar::copyData(const arma::Mat<double>& data) { proposal_data = data; }

void OneVar::levelConditional(const unsigned& l, const arma::Mat<double>& Y,
                              const arma::Mat<double>& X) {
  level_work& w = work[l];
  level_conditional(components, l, *selectors[l - 1], cluster_sizes[l - 1],
                    l + 1 < components.size() ? parent_index[l] : nullptr, grand_mean, Y, X,
                    w.sums, w.mean, w.variance);
}

void OneVar::drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                           const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  if (l >= components.size()) return;
  levelConditional(l, Y, X);
  level_work& w = work[l];
  for (uword k = 0; k < w.proposal.n_rows; ++k)
    w.proposal(k, 0) = w.mean[k] + std::sqrt(w.variance[k]) * rng->rnorm();
  components[l]->setScore(w.proposal);
  variances(l, Y);
}

void OneVar::drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                           const index_column& mean_columns, const unsigned& l,
                           const arma::Mat<double>& Y, const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  const unsigned J = static_cast<unsigned>(components.size());
  if (l >= J) return;
  const lm means = means_centring();
  const bool writes_means = means == lm::noc || means == lm::cgm || means == lm::cwc;
  if (writes_means) check_mean_columns(mean_columns, l);
  levelConditional(l, Y, X);
  level_work& w = work[l];
  const arma::Mat<double>& current = components[l]->scores;
  const uword n = current.n_rows;
  const double c = tune_records[l].multiplier;
  for (uword k = 0; k < n; ++k)
    w.proposal(k, 0) = current(k, 0) + rng->rnorm() * std::sqrt(w.variance[k]) * c;

  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(l + own_level));
  check_likelihood(ll_current, n);

  // The proposal where the outcome models read it.
  copyData(data);
  const uword rows = proposal_data.n_rows;
  const uword* R_l = units_of_rows(l);
  if (centring() == lm::cwc && l == 1) {
    const uword* R_0 = units_of_rows(0);
    const arma::Mat<double>& s0 = components[0]->scores;
    const uword d = data_columns[0];
    for (uword i = 0; i < rows; ++i)
      proposal_data(i, d) = s0(R_0 ? R_0[i] : i, 0) - w.proposal(R_l[i], 0);
  }
  if (writes_means) {
    const uword column = mean_columns[l - 1];
    if (means == lm::noc || means == lm::cgm) {
      const double mu = means == lm::cgm ? grand_mean : 0.0;
      for (uword i = 0; i < rows; ++i) proposal_data(i, column) = w.proposal(R_l[i], 0) - mu;
    } else if (l == J - 1) {
      // The highest latent mean is centred at the grand mean, the one below
      // at this one.
      if (l >= 2) {
        const uword below = mean_columns[l - 2];
        const uword* R_below = units_of_rows(l - 1);
        const arma::Mat<double>& s_below = components[l - 1]->scores;
        for (uword i = 0; i < rows; ++i)
          proposal_data(i, below) = s_below(R_below[i], 0) - w.proposal(R_l[i], 0);
      }
      for (uword i = 0; i < rows; ++i)
        proposal_data(i, column) = w.proposal(R_l[i], 0) - grand_mean;
    } else {
      const uword* R_up = units_of_rows(l + 1);
      const arma::Mat<double>& s_up = components[l + 1]->scores;
      for (uword i = 0; i < rows; ++i)
        proposal_data(i, column) = w.proposal(R_l[i], 0) - s_up(R_up[i], 0);
    }
  }
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(l + own_level));
  check_likelihood(ll_proposal, n);

  std::uint64_t accepted = 0;
  for (uword k = 0; k < n; ++k) {
    const double log_ratio = (ll_proposal[k] + log_normal(w.proposal(k, 0), w.mean[k], w.variance[k])) -
                             (ll_current[k] + log_normal(current(k, 0), w.mean[k], w.variance[k]));
    // A ratio that is not a number fails the comparison: the value stays.
    if (std::log(rng->runif()) <= log_ratio) {
      ++accepted;
    } else {
      w.proposal(k, 0) = current(k, 0);
    }
  }
  tune_records[l].accepted += accepted;
  tune_records[l].total += n;
  components[l]->setScore(w.proposal);
  variances(l, Y);
}

void OneVar::drawComponent(const arma::Mat<double>&) const {}

void OneVar::drawGrandMean(const arma::Mat<double>& X) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const uword n = top.scores.n_rows;
  double sum = 0.0;
  for (uword i = 0; i < n; ++i) sum += top.scores(i, 0) - fitted(X, top.coefficients, i);
  const double a = sum / static_cast<double>(n);
  // Flat prior.
  grand_mean = a + std::sqrt(top.residual_variance / static_cast<double>(n)) * rng->rnorm();
}

void OneVar::drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                           const arma::Mat<double>& data, const index_column& mean_columns) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const unsigned J = static_cast<unsigned>(components.size());
  const lm means = means_centring();
  const bool writes_means = (means == lm::cgm || means == lm::cwc) && J > 1;
  if (writes_means) check_mean_columns(mean_columns, J - 1);
  const uword n = top.scores.n_rows;
  const double sigma2 = top.residual_variance;
  const double c = tune_records.back().multiplier;
  const double proposal =
      grand_mean + std::sqrt(sigma2 / static_cast<double>(n)) * c * rng->rnorm();

  copyData(data);
  if (centring() == lm::cgm) writeOwnValues(components[0]->scores, proposal);
  if (writes_means) {
    const uword rows = proposal_data.n_rows;
    for (unsigned u = 1; u < J; ++u) {
      if (means != lm::cgm && u != J - 1) continue;
      const uword column = mean_columns[u - 1];
      const uword* R_u = units_of_rows(u);
      const arma::Mat<double>& s_u = components[u]->scores;
      for (uword i = 0; i < rows; ++i) proposal_data(i, column) = s_u(R_u[i], 0) - proposal;
    }
  }

  double prior_proposal = 0.0;
  double prior_current = 0.0;
  for (uword i = 0; i < n; ++i) {
    const double r = top.scores(i, 0) - fitted(X, top.coefficients, i);
    prior_proposal += log_normal(r, proposal, sigma2);
    prior_current += log_normal(r, grand_mean, sigma2);
  }
  const double log_ratio = (outcomes.computeLL(proposal_data) + prior_proposal) -
                           (outcomes.computeLL(data) + prior_current);
  const double u = rng->runif();
  tune_obj& record = tune_records.back();
  ++record.total;
  if (std::log(u) <= log_ratio) {
    grand_mean = proposal;
    ++record.accepted;
  }
}

void OneVar::drawParam(const unsigned& l, const arma::Mat<double>& X) const {
  if (l >= components.size()) return;
  draw_coefficients(components, l, parent_index, grand_mean, offsets[l], X);
}

void OneVar::imputationMean(const arma::Mat<double>& X) {
  const Component& own = *components[0];
  check_design(X, own, "own-level");
  const bool single = components.size() == 1;
  for (uword i = 0; i < missing_units.n_elem; ++i) {
    const uword unit = missing_units[i];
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
  variances(0, X);
}

void OneVar::writeOwnValues(const arma::Mat<double>& s0, const double& mu) {
  const uword rows = proposal_data.n_rows;
  const uword* R_0 = units_of_rows(0);
  const uword d = data_columns[0];
  const lm centred = centring();
  const arma::Col<uword>* parent = centred == lm::cwc ? parent_index[0] : nullptr;
  const arma::Mat<double>* up = centred == lm::cwc ? &components[1]->scores : nullptr;
  for (uword i = 0; i < rows; ++i) {
    const uword unit = R_0 ? R_0[i] : i;
    double v = s0(unit, 0);
    if (centred == lm::cgm) v -= mu;
    if (centred == lm::cwc) v -= (*up)((*parent)[unit], 0);
    proposal_data(i, d) = v;
  }
}

void OneVar::drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                            const arma::Mat<double>& X) {
  if (!has_missing) {
    variances(0, X);
    return;
  }
  const lm centred = centring();
  if (centred == lm::cwc && components.size() == 1)
    throw error_debug("Cannot CWC a single-level variable!");
  if (centred != lm::noc && centred != lm::cgm && centred != lm::cwc)
    throw error_debug("Centering option not recognized!");

  imputationMean(X);
  const Component& own = *components[0];
  const double sigma2 = own.residual_variance;
  const double step = tune_records[0].multiplier * std::sqrt(sigma2);
  arma::Mat<double>& proposed = work[0].proposal;
  proposed = own.scores;
  const uword q = missing_units.n_elem;
  for (uword i = 0; i < q; ++i) {
    missing_values(i, 0) = own.scores(missing_units[i], 0) + rng->rnorm() * step;
    proposed(missing_units[i], 0) = missing_values(i, 0);
  }

  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(own_level));
  check_likelihood(ll_current, own.scores.n_rows);
  copyData(data);
  writeOwnValues(proposed, grand_mean);
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(own_level));
  check_likelihood(ll_proposal, own.scores.n_rows);

  std::uint64_t accepted = 0;
  for (uword i = 0; i < q; ++i) {
    const uword unit = missing_units[i];
    const double current = own.scores(unit, 0);
    const double log_ratio =
        (ll_proposal[unit] + log_normal(missing_values(i, 0) - missing_mean(i, 0), 0.0, sigma2)) -
        (ll_current[unit] + log_normal(current - missing_mean(i, 0), 0.0, sigma2));
    if (std::log(rng->runif()) <= log_ratio) {
      ++accepted;
    } else {
      missing_values(i, 0) = current;
    }
  }
  tune_records[0].accepted += accepted;
  tune_records[0].total += q;
  components[0]->setScore(missing_values, missing_units);
  variances(0, X);
}

void OneVar::variances(const unsigned& l, const arma::Mat<double>& X) {
  if (l >= components.size())
    throw error_debug("A covariate model has no level " + std::to_string(l) + ".");
  if (centring() == lm::cwc && l != 0) return;
  const Component& part = *components[l];
  check_design(X, part, "level");
  level_variances[l] = part.residual_variance + explained_variance(X, part.coefficients);
  if (centring() == lm::cwc) {
    total_sd = std::sqrt(level_variances[0]);
  } else {
    double total = 0.0;
    for (const double v : level_variances) total += v;
    total_sd = std::sqrt(total);
  }
}

}  // namespace sem
}  // namespace velto
