// Construction, reported values and starting values of the logistic model.
#include "sem/models/logit/logistic.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/codes.hpp"

namespace velto {
namespace sem {

// This is a variance; the sweep passes its inverse, so 5.0 becomes a prior precision of 0.2.
double Logistic::priBeta = 5.0;

namespace {

// Entries in the lower triangle of a q by q covariance, diagonal included: 3 effects give 6, none
// give 0.
std::size_t n_triangle(const arma::uword& q) { return q * (q + 1) / 2; }

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// `Outcome` is a virtual base, so it is initialised here and constructed before `PolyaGammaCore`.
// A non-empty `missing_rows` sets its last argument.
Logistic::Logistic(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
                   const unsigned& outcome_column,
                   const estimator::index_column& predictor_columns,
                   const std::vector<estimator::compute>& predictor_computes,
                   const std::vector<estimator::index_column>& level_columns,
                   const std::vector<std::vector<estimator::compute>>& level_computes,
                   const std::vector<estimator::index_column>& phantom_columns,
                   const unsigned& n_levels, const unsigned& own_level,
                   const estimator::cluster& clusters, const int* priors, const bool&,
                   const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
                   const double& imp_step)
    : estimator::Outcome(owner, data::ordinal, estimator::index_column{outcome_column},
                         predictor_columns, predictor_computes, level_columns, level_computes,
                         phantom_columns, n_levels, own_level, !missing_rows.is_empty()),
      PolyaGammaCore(missing_rows, clusters, priors, has_intercept, random_intercepts,
                     "Logistic") {
  // The proposal probability of a 1 is fixed: the record is never tuned.
  impute_tune = tune_obj(imp_step, 0, 0, nan, nan, nan, tune_logistic);
  // Unit weights give `compute_residual` a vector of the right length and a non-zero divisor
  // before the first sweep draws real ones.
  pg_omega.ones(static_cast<arma::uword>(this->clusters.n_units));
  std::size_t count = n_coefficients();
  for (unsigned l = 0; l < n_levels; ++l) count += n_triangle(n_random(l));
  // Counts the same entries as `params`, with none for a residual variance: 3 coefficients and one
  // level with 2 random effects give 3 + 3 = 6.
  n_params = static_cast<int>(count);
}

arma::Col<double> Logistic::params() const {
  arma::Col<double> out(beta.n_elem + n_covariance_entries());
  arma::uword k = 0;
  // Advances `k` past the covariances, so the coefficients follow directly.
  write_covariances(out, k);
  for (arma::uword j = 0; j < beta.n_elem; ++j) out[k++] = beta[j];
  return out;
}

arma::Mat<double> Logistic::postDraw(const arma::Mat<double>&) const {
  const arma::uword p = beta.n_elem;
  // The length depends on the model's form only; the outcome set counts it
  // before the first draw.
  arma::uword n = p + 2;
  // These branches must mirror the ones that fill the shares below, or `k` would miss the last
  // slot. With 3 coefficients and one level having a random intercept and a slope, n = 3 + 2 + 2 =
  // 7.
  for (unsigned l = 0; l < n_levels; ++l) {
    const unsigned q = n_random(l);
    const bool intercept = l < random_intercepts.size() && random_intercepts[l];
    if (intercept) {
      n += q >= 2 ? 2 : 1;
    } else if (q >= 1) {
      n += 1;
    }
  }
  arma::Mat<double> values(n, 1, arma::fill::value(nan));
  arma::uword k = 0;
  for (arma::uword j = 0; j < p; ++j) values[k++] = std::exp(beta[j]);

  // Without a variance summary the odds ratios are still returned and the shares keep their NaN
  // fill. The size tests protect the per-level reads below.
  const bool summarised = !std::isnan(total_variance) && intercept_variances.size() >= n_levels &&
                          slope_variances.size() >= n_levels;
  if (!summarised) return values;
  const double total = total_variance;
  values[k++] = fixed_variance / total;
  for (unsigned l = 0; l < n_levels; ++l) {
    const unsigned q = n_random(l);
    const bool intercept = l < random_intercepts.size() && random_intercepts[l];
    if (intercept) {
      values[k++] = intercept_variances[l] / total;
      if (q >= 2) values[k++] = slope_variances[l] / total;
    } else if (q >= 1) {
      values[k++] = slope_variances[l] / total;
    }
  }
  values[k] = latent_variance / total;
  return values;
}

void Logistic::addStarts(const arma::Col<double>& starts) {
  const std::size_t covariances = n_covariance_entries();
  // With 3 covariance entries and 2 coefficients the length is 6, the extra one being the residual
  // slot; 7 is accepted too.
  const std::size_t length = covariances + 1 + beta.n_elem;
  if (starts.n_elem != length && starts.n_elem != length + 1) {
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the logistic model reads " + std::to_string(length) +
                      ", or " + std::to_string(length + 1) + " with a threshold.");
  }
  // `head` drops a trailing threshold, and the copy leaves the caller's vector untouched.
  arma::Col<double> core = starts.head(length);
  // The slot after the covariances is the residual variance. Whatever was supplied is overwritten,
  // because the core reads this entry while the logistic model holds it at 1.
  core[covariances] = 1.0;
  RegressionCore::addStarts(core);
}

}  // namespace sem
}  // namespace velto
