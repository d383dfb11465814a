/*
 * Samples the own level of a multinomial probit by Gibbs steps on latent normal values. The
 * constructor turns codes into a category per observed unit, derives conditional moments from the
 * fixed covariance and ends with a first latent pass. Later, drawLatent refreshes observed units
 * through completeLatentDraws, while missing units get values from the row-wise setScore, which
 * also recodes them. The coefficient step conditions on the scores as they stand when it runs.
 */
#include "sem/models/covariate/nom_component.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/nom_max.hpp"

namespace velto {
namespace sem {

double NomComponent::gammaPrior = 5.0;

namespace {

using uword = arma::uword;

// 1 + the first column holding the row's largest value when it is positive,
// else 0 (the reference category).
template <class Row>
uword category_of(const Row& row, const uword& K) {
  // The strict comparison keeps the first of equal values: (-0.2, 0.7, 0.7) leaves best at 1 and
  // gives category 2. Testing K first keeps an empty row from being read.
  uword best = 0;
  for (uword j = 1; j < K; ++j)
    if (row(j) > row(best)) best = j;
  return K > 0 && row(best) > 0.0 ? best + 1 : 0;
}

}  // namespace

NomComponent::NomComponent(const arma::Mat<double>& data, std::shared_ptr<Random> random,
                           const int& p, const arma::Col<arma::uword>& missing_rows)
    : Component(data, std::move(random), p, 2, 1.0),
      dummy_codes(data),
      missing_rows(missing_rows) {
  const uword K = data.n_cols;
  const uword n = data.n_rows;
  if (p < 0) throw error_debug("A nominal component needs a design column count of at least 0.");
  if (!missing_rows.is_empty() && missing_rows.max() >= n)
    throw error_debug("A nominal component's missing row lies beyond its data.");
  if (p > 0) {
    prior_mean.zeros(static_cast<uword>(p), K);
    prior_precision = arma::eye(static_cast<uword>(p), static_cast<uword>(p)) / gammaPrior;
  }
  residual_variance = 1.0;
  covariance.set_size(K, K);
  covariance.fill(0.5);
  covariance.diag().ones();
  if (K > 0 && !arma::chol(covariance_chol, covariance))
    throw std::runtime_error("chol(): decomposition failed");

  // Missing rows become NaN in a copy, so that find_finite on the first column yields the observed
  // units in ascending order.
  arma::Mat<double> observed = data;
  for (const uword r : missing_rows) observed.row(r).fill(arma::datum::nan);
  if (K > 0) observed_rows = arma::find_finite(observed.col(0));
  category.set_size(observed_rows.n_elem);
  for (uword k = 0; k < observed_rows.n_elem; ++k) {
    int c = -1;
    for (uword j = 0; j < K && c < 0; ++j)
      if (data(observed_rows[k], j) == 1.0) c = static_cast<int>(j);
    category[k] = c;
  }
  for (uword m = 0; m < K; ++m) {
    unit_index.emplace_back(arma::Col<uword>{m});
    arma::Col<uword> others(K - 1);
    for (uword j = 0, o = 0; j < K; ++j)
      if (j != m) others[o++] = j;
    other_index.push_back(std::move(others));
  }
  for (uword m = 0; m < K; ++m) {
    const arma::Col<uword> self{m};
    const arma::Col<uword>& o = other_index[m];
    // Variance of dimension m given the others, by regression on them. For K = 3 the weights x are
    // 1/3 each and v = 1 - (0.5 + 0.5)/3 = 2/3, a standard deviation of about 0.816.
    double v = covariance(m, m);
    if (!o.is_empty()) {
      const arma::Col<double> x = arma::solve(covariance(o, o), covariance(o, self));
      v -= arma::as_scalar(covariance(self, o) * x);
    }
    conditional_sd.push_back(std::sqrt(v));
  }
  conditional_coef.set_size(K > 0 ? K - 1 : 0);
  // Equal covariances make each weight 1/K, the same as x above. With K = 0 the vector is empty
  // and nothing is written.
  conditional_coef.fill(1.0 / static_cast<double>(K));

  latent_mean.zeros(observed_rows.n_elem);
  // drawLatent skips missing units, so these zeros stay until setScore writes their rows. The draw
  // comes last because it reads the categories and conditional moments set above.
  for (const uword r : missing_rows) scores.row(r).zeros();
  drawLatent(arma::zeros(n, K));
}

NomComponent::~NomComponent() = default;

arma::Mat<double> NomComponent::data() const { return dummy_codes; }

arma::Mat<double> NomComponent::SigmaE() const { return covariance; }

unsigned NomComponent::n_estimated() const { return coefficients.n_elem; }

void NomComponent::setScore(const arma::Mat<double>&) {
  throw error_debug("Nominal Component Should always be lowest level");
}

void NomComponent::recode(const uword& unit) {
  const uword K = scores.n_cols;
  // Categories count from 1 and columns from 0, hence j + 1 below; category 0 gives a row of
  // zeros.
  const uword c = category_of(scores.row(unit), K);
  for (uword j = 0; j < K; ++j) dummy_codes(unit, j) = c == j + 1 ? 1.0 : 0.0;
}

void NomComponent::setScore(const arma::Mat<double>& values, const arma::Col<arma::uword>& rows) {
  if (values.n_rows != rows.n_elem || values.n_cols != scores.n_cols)
    throw error_debug("A nominal component was given " + std::to_string(values.n_rows) + " x " +
                      std::to_string(values.n_cols) + " latent values for " +
                      std::to_string(rows.n_elem) + " rows.");
  for (uword k = 0; k < rows.n_elem; ++k) {
    if (rows[k] >= scores.n_rows) throw error_debug("A nominal component has no row " + std::to_string(rows[k]) + ".");
    for (uword j = 0; j < scores.n_cols; ++j) scores(rows[k], j) = values(k, j);
  }
  // Recodes all missing units, whichever rows were written; observed units keep the codes of the
  // data.
  for (const uword r : missing_rows) recode(r);
}

arma::Mat<double> NomComponent::categorize(const arma::Mat<double>& latent) const {
  return nomDummies(latent);
}

void NomComponent::completeLatentDraws(arma::Col<double>& means, const double& sd,
                                       const arma::uword& m) {
  const uword K = scores.n_cols;
  for (uword k = 0; k < observed_rows.n_elem; ++k) {
    const uword u = observed_rows[k];
    // Starting at 0 brings the reference category into the comparison: a unit of category m must
    // exceed 0 as well as its other dimensions. Others at -0.3 and 0.4 give a bound of 0.4; all
    // negative, 0.
    double bound = 0.0;
    for (uword j = 0; j < K; ++j)
      if (j != m) bound = std::max(bound, scores(u, j));
    random->trNormT(means[k], bound, sd, category[k] != static_cast<int>(m));
  }
  for (uword k = 0; k < observed_rows.n_elem; ++k) scores(observed_rows[k], m) = means[k];
}

void NomComponent::drawLatent(const arma::Mat<double>& means) {
  const uword K = scores.n_cols;
  if (means.n_rows != scores.n_rows || means.n_cols != K)
    throw error_debug("A nominal component was given latent means of " +
                      std::to_string(means.n_rows) + " x " + std::to_string(means.n_cols) +
                      " for " + std::to_string(scores.n_rows) + " x " + std::to_string(K) + ".");
  const double w = K > 1 ? conditional_coef[0] : 0.0;
  for (uword m = 0; m < K; ++m) {
    for (uword k = 0; k < observed_rows.n_elem; ++k) {
      const uword u = observed_rows[k];
      double s = 0.0;
      for (uword j = 0; j < K; ++j)
        if (j != m) s += scores(u, j) - means(u, j);
      // Conditional mean given the other residuals, which for dimensions below m already hold this
      // pass's draws. With K = 3, mean 0.2 and residuals 0.6 and 0.3 it is 0.2 + 0.9/3 = 0.5.
      latent_mean[k] = means(u, m) + w * s;
    }
    completeLatentDraws(latent_mean, conditional_sd[m], m);
  }
}

void NomComponent::draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) {
  const uword p = coefficients.n_rows;
  if (p == 0) return;
  const uword K = scores.n_cols;
  if (X.n_rows != scores.n_rows || X.n_cols != p)
    throw error_debug("The nominal component's design is " + std::to_string(X.n_rows) + " x " +
                      std::to_string(X.n_cols) + " for " + std::to_string(scores.n_rows) +
                      " units and " + std::to_string(p) + " coefficients.");
  if (offset.n_rows != scores.n_rows || offset.n_cols != K)
    throw error_debug("The nominal component's offset does not have the shape of its scores.");
  work.D = scores - offset;
  work.XtX = X.t() * X;
  // The prior precision keeps the sum positive definite, as inv_sympd needs, even when columns of
  // X are collinear.
  work.XtX += prior_precision;
  if (!arma::inv_sympd(work.V0, work.XtX)) throw std::runtime_error("inv(): matrix is singular");
  // The prior mean is zero, so X'D + P0 M0 is X'D.
  work.XtD = X.t() * work.D;
  work.M = work.V0 * work.XtD;
  if (!arma::chol(L, work.V0, "lower")) throw std::runtime_error("chol(): decomposition failed");
  Z.set_size(p, K);
  for (double& z : Z) z = random->rnorm();
  // With V0 = LL' and covariance = U'U for its upper factor U, LZU has row covariance V0 and
  // column covariance U'U; adding M centres it on the posterior mean.
  LZ = L * Z;
  coefficients = LZ * covariance_chol;
  coefficients += work.M;
}

}  // namespace sem
}  // namespace velto
