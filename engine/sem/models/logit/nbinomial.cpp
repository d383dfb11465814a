// Construction, reported values, starting values and the likelihood lists of
// the count model.
#include "sem/models/logit/nbinomial.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/codes.hpp"

namespace velto {
namespace sem {

const char* const NBinomial::computational_error =
    "ERROR: The negative binomial outcome model ran into a computational error.\n"
    "       This often happens due to small sample sizes or the dispersion\n"
    "       parameter is empirically underidentified.\n"
    "       Try fixing the dispersion to a small value (e.g., 0.1).";

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

NBinomial::NBinomial(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
                     const unsigned& outcome_column,
                     const estimator::index_column& predictor_columns,
                     const std::vector<estimator::compute>& predictor_computes,
                     const std::vector<estimator::index_column>& level_columns,
                     const std::vector<std::vector<estimator::compute>>& level_computes,
                     const std::vector<estimator::index_column>& phantom_columns,
                     const unsigned& n_levels, const unsigned& own_level,
                     const estimator::cluster& clusters, const int* priors,
                     const bool& estimate_dispersion, const bool& has_intercept,
                     const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, data::count, estimator::index_column{outcome_column},
                         predictor_columns, predictor_computes, level_columns, level_computes,
                         phantom_columns, n_levels, own_level, !missing_rows.is_empty()),
      PolyaGammaCore(missing_rows, clusters, priors, has_intercept, random_intercepts,
                     "NBinomial"),
      estimate_dispersion(estimate_dispersion) {
  if (!has_intercept) throw error_debug("Count Data requires having an interecpt.");
  // Imputations are direct draws: the record is never tuned.
  impute_tune = tune_obj(1.0, 0, 0, nan, nan, nan, tune_logistic);
  pg_omega.zeros(static_cast<arma::uword>(this->clusters.n_units));
  rate_tune = tune_obj(2.0 / std::sqrt(static_cast<double>(std::max(this->clusters.n_units, 1))),
                       0, 0, 0.55, 0.45, 0.5, tune_parameter);
  // 2.4 / sqrt(coefficients) once the starting values arrive.
  coefficient_tune = tune_obj(1.7, 0, 0, 0.4, 0.3, 0.35, tune_parameter);
}

void NBinomial::tune() {
  RegressionCore::tune();
  rate_tune.tune();
  coefficient_tune.tune();
  // Before the first sweep there is no state to take the information at.
  if (psi_.n_elem == work.y.n_elem && psi_.n_elem > 0) coefficient_proposal();
}

tune_results NBinomial::tuneResults() const {
  tune_results out = RegressionCore::tuneResults();
  out.records.push_back(rate_tune);
  return out;
}

arma::Col<double> NBinomial::params() const {
  arma::Col<double> out(beta.n_elem + 1 + n_covariance_entries());
  arma::uword k = 0;
  write_covariances(out, k);
  out[k++] = dispersion;
  // The intercept on the scale of the expected count, r exp(psi).
  const double shift = std::log(dispersion);
  for (arma::uword j = 0; j < beta.n_elem; ++j) out[k++] = j == 0 ? beta[0] - shift : beta[j];
  return out;
}

arma::Mat<double> NBinomial::postDraw(const arma::Mat<double>&) const {
  arma::Mat<double> ratios(beta.n_elem, 1);
  for (arma::uword j = 0; j < beta.n_elem; ++j)
    ratios[j] = std::exp(j == 0 ? beta[0] - std::log(dispersion) : beta[j]);
  return ratios;
}

void NBinomial::addStarts(const arma::Col<double>& starts) {
  const std::size_t covariances = n_covariance_entries();
  const std::size_t length = covariances + 1 + beta.n_elem;
  if (starts.n_elem != length) {
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the count model reads " + std::to_string(length) + ".");
  }
  const double alpha = starts[covariances];
  // A fixed dispersion of 0 or below would make every draw's shape infinite.
  if (!std::isfinite(alpha) || alpha <= 0) {
    throw error(
        "ERROR: The dispersion of a count model must be positive and finite.\n"
        "       Fix it to a positive value (e.g., 0.1) or let it be estimated.");
  }
  arma::Col<double> core = starts;
  core[covariances] = 1.0;
  RegressionCore::addStarts(core);
  dispersion = alpha;
  // Along the ridge log alpha has a posterior SD of about sqrt(2 / n)
  // (1 + alpha mu) / (alpha mu), alpha mu = e^beta_0 at the start: the move
  // starts at twice that (at most 1), since a short burn-in may not tune it.
  const double units = static_cast<double>(std::max(clusters.n_units, 1));
  const double start = 2.0 * std::sqrt(2.0 / units) * (1.0 + std::exp(-beta[0]));
  rate_tune.multiplier = std::isfinite(start) ? std::min(start, 1.0) : 1.0;
  coefficient_tune.multiplier = 2.4 / std::sqrt(static_cast<double>(std::max<arma::uword>(beta.n_elem, 1)));
}

void NBinomial::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  if (type != estimator::likelihood_random && impute) {
    if (list != data_likelihood) delete list;
    throw error("ERROR: Incomplete count variables cannot serve as a predictor.");
  }
  RegressionCore::addLL(list, type);
}

}  // namespace sem
}  // namespace velto
