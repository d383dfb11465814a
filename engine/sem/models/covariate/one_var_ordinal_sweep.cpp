#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using namespace covariate_steps;

bool OneVarOrdinal::tracks_variances() const {
  const lm means = means_centring();
  return centring() != lm::noc || means == lm::cgm || means == lm::cwc;
}

void OneVarOrdinal::variances(const unsigned& l, const arma::Mat<double>& X) {
  if (!tracks_variances()) return;
  const Component& part = *components[l];
  check_design(X, part, "level");
  level_variances[l] = part.residual_variance + explained_variance(X, part.coefficients);
}

void OneVarOrdinal::ownMean(const arma::Mat<double>& X) const {
  const Component& part = *components[0];
  check_design(X, part, "own-level");
  const bool single = components.size() == 1;
  for (uword i = 0; i < own_mean.n_rows; ++i) {
    const double above = single ? grand_mean : components[1]->scores((*parent_index[0])[i], 0);
    own_mean(i, 0) = fitted(X, part.coefficients, i) + above;
  }
}

void OneVarOrdinal::drawComponent(const arma::Mat<double>& X) const {
  // An outcome model of the same variable draws the latent values.
  if (score_function_set) return;
  ownMean(X);
  own_component->drawLatent(own_mean);
}

void OneVarOrdinal::drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                                  const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  if (l >= components.size()) return;
  level_work& w = work[l];
  level_conditional(components, l, *selectors[l - 1], cluster_sizes[l - 1],
                    l + 1 < components.size() ? parent_index[l] : nullptr, grand_mean, Y, X,
                    w.sums, w.mean, w.variance);
  for (uword k = 0; k < w.proposal.n_rows; ++k)
    w.proposal(k, 0) = w.mean[k] + std::sqrt(w.variance[k]) * rng->rnorm();
  components[l]->setScore(w.proposal);
  variances(l, Y);
}

void OneVarOrdinal::drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                                  const index_column& mean_columns, const unsigned& l,
                                  const arma::Mat<double>& Y, const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  const unsigned J = static_cast<unsigned>(components.size());
  if (l >= J) return;
  const lm means = means_centring();
  const bool writes_means = means == lm::noc || means == lm::cgm || means == lm::cwc;
  if (writes_means) check_mean_columns(mean_columns, l);
  level_work& w = work[l];
  level_conditional(components, l, *selectors[l - 1], cluster_sizes[l - 1],
                    l + 1 < J ? parent_index[l] : nullptr, grand_mean, Y, X, w.sums, w.mean,
                    w.variance);
  const arma::Mat<double>& current = components[l]->scores;
  const uword n = current.n_rows;
  const double c = tune_records[l].multiplier;
  for (uword k = 0; k < n; ++k)
    w.proposal(k, 0) = current(k, 0) + rng->rnorm() * std::sqrt(w.variance[k]) * c;

  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(l + own_level));
  check_likelihood(ll_current, n);

  // The proposal on the category scale where the outcome models read it.
  link(w.proposal, l, w.linked);
  proposal_data = data;
  const uword rows = proposal_data.n_rows;
  const uword* R_l = units_of_rows(l);
  if (centring() == lm::cwc && l == 1) {
    const uword* R_0 = units_of_rows(0);
    const arma::Col<double>& v_cat = own_component->observed;
    const uword d = data_columns[0];
    for (uword i = 0; i < rows; ++i)
      proposal_data(i, d) = v_cat[R_0 ? R_0[i] : i] - w.linked[R_l[i]];
  }
  if (writes_means) {
    const uword column = mean_columns[l - 1];
    if (means == lm::noc || means == lm::cgm) {
      const double g = means == lm::cgm ? category_mean : 0.0;
      for (uword i = 0; i < rows; ++i) proposal_data(i, column) = w.linked[R_l[i]] - g;
    } else if (l == J - 1) {
      // The highest expected category value is centred at g, the one below
      // at this one.
      if (l >= 2) {
        const uword below = mean_columns[l - 2];
        const uword* R_below = units_of_rows(l - 1);
        arma::Col<double>& lower = work[l - 1].current;
        link(components[l - 1]->scores, l - 1, lower);
        for (uword i = 0; i < rows; ++i)
          proposal_data(i, below) = lower[R_below[i]] - w.linked[R_l[i]];
      }
      for (uword i = 0; i < rows; ++i)
        proposal_data(i, column) = w.linked[R_l[i]] - category_mean;
    } else {
      const uword* R_up = units_of_rows(l + 1);
      arma::Col<double>& upper = work[l + 1].current;
      link(components[l + 1]->scores, l + 1, upper);
      for (uword i = 0; i < rows; ++i)
        proposal_data(i, column) = w.linked[R_l[i]] - upper[R_up[i]];
    }
  }
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(l + own_level));
  check_likelihood(ll_proposal, n);

  std::uint64_t accepted = 0;
  for (uword k = 0; k < n; ++k) {
    const double log_ratio =
        (ll_proposal[k] + log_normal(w.proposal(k, 0), w.mean[k], w.variance[k])) -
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

void OneVarOrdinal::drawGrandMean(const arma::Mat<double>& X) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const uword n = top.scores.n_rows;
  double sum = 0.0;
  for (uword i = 0; i < n; ++i) sum += top.scores(i, 0) - fitted(X, top.coefficients, i);
  const double a = sum / static_cast<double>(n);
  // The full conditional under the prior N(0, muPrior): the data's precision
  // n / sigma2 shrinks a toward 0.
  const double data_precision = static_cast<double>(n) / top.residual_variance;
  const double precision = data_precision + 1.0 / muPrior;
  grand_mean = a * data_precision / precision + rng->rnorm() / std::sqrt(precision);
}

void OneVarOrdinal::writeOwnValues(const arma::Col<double>& v_cat, const double& g) {
  const lm centred = centring();
  if (centred == lm::cwc) link(components[1]->scores, 1, work[1].current);
  const uword rows = proposal_data.n_rows;
  const uword* R_0 = units_of_rows(0);
  const uword d = data_columns[0];
  const arma::Col<uword>* parent = centred == lm::cwc ? parent_index[0] : nullptr;
  for (uword i = 0; i < rows; ++i) {
    const uword unit = R_0 ? R_0[i] : i;
    double v = v_cat[unit];
    if (centred == lm::cgm) v -= g;
    if (centred == lm::cwc) v -= work[1].current[(*parent)[unit]];
    proposal_data(i, d) = v;
  }
}

void OneVarOrdinal::drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                                  const arma::Mat<double>& data,
                                  const index_column& mean_columns) {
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
  double total_variance = 0.0;
  for (const double v : level_variances) total_variance += v;
  const double g_proposal = own_component->pnorm(proposal, total_variance);

  proposal_data = data;
  if (centring() == lm::cgm) writeOwnValues(own_component->observed, g_proposal);
  if (writes_means) {
    const uword rows = proposal_data.n_rows;
    for (unsigned u = 1; u < J; ++u) {
      if (means != lm::cgm && u != J - 1) continue;
      const uword column = mean_columns[u - 1];
      const uword* R_u = units_of_rows(u);
      arma::Col<double>& linked = work[u].current;
      link(components[u]->scores, u, linked);
      for (uword i = 0; i < rows; ++i) proposal_data(i, column) = linked[R_u[i]] - g_proposal;
    }
  }

  double prior_proposal = log_normal(proposal, 0.0, muPrior);
  double prior_current = log_normal(grand_mean, 0.0, muPrior);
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
    category_mean = g_proposal;
    ++record.accepted;
  }
}

void OneVarOrdinal::drawParam(const unsigned& l, const arma::Mat<double>& X) const {
  if (l >= components.size()) return;
  draw_coefficients(components, l, parent_index, grand_mean, offsets[l], X);
}

void OneVarOrdinal::drawImputation(const arma::Mat<double>& X) {
  if (!has_missing) return;
  ownMean(X);
  const double sd = std::sqrt(components[0]->residual_variance);
  for (uword i = 0; i < missing_units.n_elem; ++i)
    missing_values(i, 0) = own_mean(missing_units[i], 0) + sd * rng->rnorm();
  own_component->setScore(missing_values, missing_units);
}

void OneVarOrdinal::drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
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

  ownMean(X);
  OrdComponent& own = *own_component;
  const double sigma2 = own.residual_variance;
  const double step = tune_records[0].multiplier * std::sqrt(sigma2);
  const uword q = missing_units.n_elem;
  proposed_categories = own.observed;
  for (uword i = 0; i < q; ++i) {
    const uword unit = missing_units[i];
    missing_latent(i, 0) = own.scores(unit, 0);
    missing_values(i, 0) = missing_latent(i, 0) + rng->rnorm() * step;
    proposed_categories[unit] = own.category_of(missing_values(i, 0));
  }

  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(own_level));
  check_likelihood(ll_current, own.scores.n_rows);
  proposal_data = data;
  writeOwnValues(proposed_categories, category_mean);
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(own_level));
  check_likelihood(ll_proposal, own.scores.n_rows);

  std::uint64_t accepted = 0;
  for (uword i = 0; i < q; ++i) {
    const uword unit = missing_units[i];
    const double m = own_mean(unit, 0);
    const double log_ratio =
        (ll_proposal[unit] + log_normal(missing_values(i, 0) - m, 0.0, sigma2)) -
        (ll_current[unit] + log_normal(missing_latent(i, 0) - m, 0.0, sigma2));
    if (std::log(rng->runif()) <= log_ratio) {
      ++accepted;
    } else {
      missing_values(i, 0) = missing_latent(i, 0);
    }
  }
  tune_records[0].accepted += accepted;
  tune_records[0].total += q;
  own.setScore(missing_values, missing_units);
  variances(0, X);
}

}  // namespace sem
}  // namespace velto
