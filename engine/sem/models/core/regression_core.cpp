/*
 * Sets up, reports and restarts the state of a normal regression. The constructor checks the
 * per-level lists, then sizes every parameter from them and draws standard normal random effects;
 * `addStarts` later scales those effects to the starting covariances and derives the
 * phantom-reduced loadings and variances. `params` and `addStarts` share one layout, so a change
 * to the order in one must be made in the other.
 */
#include "sem/models/core/regression_core.hpp"

#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/core/too_few_units.hpp"

namespace velto {
namespace sem {

namespace {

// Clusters a level's covariance prior needs for a proper conditional: kind 2
// draws with n - q - 1 degrees of freedom (a gamma shape (n - 2) / 2 for
// q = 1), kind 3 with n, kind 1 adds its own and always suffices.
unsigned clusters_needed(const int& prior, const unsigned& q) {
  // With q = 2 this asks for 5 clusters, which leaves n - q - 1 = 2 degrees of freedom, the fewest
  // whole number above q - 1.
  if (prior == 2) return 2 * q + 1;
  if (prior == 3) return q;
  return 0;
}

std::size_t n_triangle(const arma::uword& q) { return q * (q + 1) / 2; }

}  // namespace

// `priors` must hold at least two values: the residual variance's kind first, then the random
// effects' kind. The level and column lists read in the body belong to the virtual base, which is
// complete by then.
RegressionCore::RegressionCore(const arma::Col<unsigned long long>& missing_rows,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts)
    : clusters(clusters),
      missing_rows(missing_rows),
      draw_resid(draw_resid),
      prior_raneff(priors[1]),
      prior_resvar(priors[0]),
      has_intercept(has_intercept),
      random_intercepts(random_intercepts),
      impute_tune(3.0, 0, 0, 0.55, 0.45, 0.5, tune_imputation) {
  const unsigned L = n_levels;
  if (level_columns.size() != L || level_computes.size() != L)
    throw error_debug("Random-effect lists do not have one entry per level.");
  // The model list gives one list per level of the data; a model without
  // random effects sees its own level only, and no phantom can load above it.
  if (phantom_columns.size() > L + 1) {
    // With L = 1 and four lists, entries 0 and 1 stay, and 2 and 3 are dropped if both are empty.
    // If either names a column, nothing is cut and the length check below throws.
    bool above = false;
    for (std::size_t k = L + 1; k < phantom_columns.size(); ++k)
      above = above || !phantom_columns[k].is_empty();
    if (!above) phantom_columns.resize(L + 1);
  }
  if (!phantom_columns.empty() && phantom_columns.size() != L + 1)
    throw error_debug("Phantom lists do not have one entry per level and the own level.");
  // Extra levels are accepted; fewer would make the loops below read past the end of `counts`.
  if (this->clusters.counts.size() < L)
    throw error_debug("Cluster structure has fewer levels than the model.");

  // Too little data leaves the residual or covariance conditionals improper.
  refuse_too_few_units(this->clusters.n_units, own_level);
  for (unsigned l = 0; l < L; ++l) {
    const unsigned q = n_random(l);
    if (q == 0) continue;
    const unsigned n = *this->clusters.counts[l];
    const unsigned needed = clusters_needed(prior_raneff, q);
    // The message counts levels from one: own_level 0 and l = 0 print as level 2.
    if (n < needed)
      throw error("ERROR: Too few level-" + std::to_string(own_level + l + 2) + " clusters (" +
                  std::to_string(n) +
                  ") for the covariance matrix of the random effects.\n"
                  "       The random-effect prior in use needs at least " +
                  std::to_string(needed) + "; use prior1raneff in OPTIONS.");
  }

  const unsigned p = n_coefficients();
  beta.zeros(p);
  std_beta.zeros(p);

  level_precisions.reserve(L);
  level_covariances.reserve(L);
  for (unsigned l = 0; l < L; ++l) {
    // A level without random effects gets a 0 x 0 matrix, which keeps the lists aligned by level.
    level_precisions.push_back(arma::eye(n_random(l), n_random(l)));
    level_covariances.push_back(arma::eye(n_random(l), n_random(l)));
  }

  // The draws are part of the chain's stream: level by level, column-major.
  random_effects.reserve(L);
  // Unit-variance draws agree with the identity covariances set above. Changing their number or
  // order shifts every later draw of the chain.
  for (unsigned l = 0; l < L; ++l)
    random_effects.push_back(rng->randn(static_cast<int>(*this->clusters.counts[l]),
                                        static_cast<int>(n_random(l))));

  resid_var = 1.0;
  // The 1 is sigma^2. With p = 3 and one level of two random effects the total is 3 + 1 + 3 = 7.
  std::size_t count = p + 1;
  for (unsigned l = 0; l < L; ++l) count += n_triangle(n_random(l));
  n_params = static_cast<int>(count);

  level_tunes.assign(L, tune_obj(1.5, 0, 0, 0.55, 0.45, 0.5, tune_random_effect));

  // Entry 0 of the phantom lists is the model's own level and entry l + 1 is random-effect level
  // l. Correlations start at zero, so the loadings are zero and the unique parts equal the totals.
  if (!phantom_columns.empty()) {
    phantom_corr.zeros(phantom_columns[0].n_elem);
    phantom_loadings = phantom_corr;
    unique_var = 1.0;
    for (unsigned l = 0; l < L; ++l) {
      level_phantom_corr.push_back(arma::zeros(phantom_columns[l + 1].n_elem, n_random(l)));
      level_phantom_loadings.push_back(level_phantom_corr[l]);
      level_precisions_unique.push_back(level_precisions[l]);
      level_covariances_unique.push_back(level_covariances[l]);
    }
  }
}

// These raw pointers are owned here, and deleting a null one does nothing, so terms that were
// never attached need no test.
RegressionCore::~RegressionCore() {
  delete data_likelihood;
  delete random_likelihood;
  delete centering_link;
}

arma::Col<double> RegressionCore::params() const {
  std::size_t count = beta.n_elem + 1;
  for (const auto& S : level_covariances) count += n_triangle(S.n_rows);
  arma::Col<double> out(count);
  arma::uword k = 0;
  for (const auto& S : level_covariances)
    for (arma::uword r = 0; r < S.n_rows; ++r)
      for (arma::uword c = 0; c <= r; ++c) out[k++] = S(r, c);
  out[k++] = resid_var;
  // The tail begins right behind sigma^2: with q = 2 and p = 3 the triangle takes places 0 to 2,
  // sigma^2 place 3 and beta places 4 to 6.
  out.tail(beta.n_elem) = beta;
  return out;
}

unsigned RegressionCore::n_estimated() const {
  // An empty held list means that all p coefficients count, without reading `drawn_betas`.
  std::size_t count = held_betas.is_empty() ? n_coefficients() : drawn_betas.n_elem;
  for (unsigned l = 0; l < n_levels; ++l) count += n_triangle(n_random(l));
  if (draw_resid) ++count;
  return static_cast<unsigned>(count);
}

void RegressionCore::tune() {
  if (impute && data_likelihood != nullptr) impute_tune.tune();
  if (!random_effect_columns.empty())
    for (auto& record : level_tunes) record.tune();
}

tune_results RegressionCore::tuneResults() const {
  tune_results out{impute_tune};
  out.records.insert(out.records.end(), level_tunes.begin(), level_tunes.end());
  return out;
}

// Meant to run once, before any draw: the scaling below takes the random effects to be the
// constructor's standard normals, and a second call would scale them again.
void RegressionCore::addStarts(const arma::Col<double>& starts) {
  const unsigned L = static_cast<unsigned>(level_precisions.size());
  std::size_t length = beta.n_elem + 1;
  for (unsigned l = 0; l < L; ++l) length += n_triangle(level_precisions[l].n_rows);
  if (starts.n_elem != length)
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the model needs " + std::to_string(length) + ".");

  arma::uword k = 0;
  for (unsigned l = 0; l < L; ++l) {
    const arma::uword q = level_precisions[l].n_rows;
    // Such a level has no values in `starts`, so k must not move.
    if (q == 0) continue;
    arma::Mat<double> S(q, q);
    for (arma::uword r = 0; r < q; ++r)
      for (arma::uword c = 0; c <= r; ++c) S(r, c) = S(c, r) = starts[k++];
    // Rows of standard normals times the upper Cholesky factor have covariance S.
    random_effects[l] = random_effects[l] * arma::chol(S);
    // `chol` above and `inv_sympd` here both need a positive definite S and throw when the
    // factorisation fails.
    level_covariances[l] = S;
    level_precisions[l] = arma::inv_sympd(S);
  }
  resid_var = starts[k++];
  beta = starts.tail(beta.n_elem);

  // The phantom quantities come last because they are derived from the covariances and sigma^2
  // just stored.
  if (phantom_columns.empty()) return;
  for (unsigned l = 0; l < L; ++l) {
    if (level_covariances[l].is_empty()) continue;
    // Each column of the correlations times its variance (an empty list stays empty).
    arma::Mat<double> T = level_phantom_corr[l];
    const arma::Col<double> v = level_covariances[l].diag();
    if (T.n_rows > 0)
      for (arma::uword j = 0; j < T.n_cols; ++j) T.col(j) *= v[j];
    // The sign is kept outside the root: a correlation of -0.25 with variance 4 gives T = -1 and a
    // loading of -1, which takes 1 of the 4.
    level_phantom_loadings[l] = arma::sign(T) % arma::sqrt(arma::abs(T));
    // Rows of the loadings are phantoms and columns are random effects, so a phantom loading on
    // two effects also lowers their covariance, not just the variances.
    level_covariances_unique[l] =
        level_covariances[l] - level_phantom_loadings[l].t() * level_phantom_loadings[l];
    level_precisions_unique[l] = arma::inv(level_covariances_unique[l]);
  }
  phantom_loadings = arma::sign(phantom_corr) % arma::sqrt(arma::abs(phantom_corr) * resid_var);
  // Correlations 0.25 and -0.25 with sigma^2 = 2 each take 0.5, leaving 1.
  unique_var = resid_var - arma::dot(phantom_loadings, phantom_loadings);
}

// The order of the tests matters, as a block overrides any phantom reduction. Phantoms that load
// only on random effects leave entry 0 empty, so the answer is then the full `resid_var`.
double RegressionCore::residVar() const {
  if (multi) return multi->residVar(static_cast<unsigned>(outcome_columns(0)));
  if (!phantom_columns.empty() && !phantom_columns[0].is_empty()) return unique_var;
  return resid_var;
}

}  // namespace sem
}  // namespace velto
