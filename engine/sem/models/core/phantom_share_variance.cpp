/*
 * Draws a residual variance when phantom variables hold a share of it. One overload reduces the
 * rows to two weighted sums, and the other makes a single Metropolis-Hastings step on tau = 1 /
 * sigma from those sums.
 */
#include "sem/models/core/phantom_share_variance.hpp"

#include <cmath>

namespace velto {
namespace sem {

void residual_prior_terms(const int& kind, const bool& applies, const double& n, double& df,
                          double& extra) {
  df = n;
  extra = 0.0;
  if (!applies) return;
  if (kind == 1) {
    df = n + 2.0;
    extra = 1.0;
  } else if (kind == 2) {
    df = n - 2.0;
  }
}

bool draw_variance_given_phantom(const double* r, const double* o, const double* w,
                                 const arma::uword& n, const double& share,
                                 const double& sigma_o, const double& df, const double& extra,
                                 Random& rng, double& resid_var) {
  double rr = 0.0;
  double ro = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double wr = w == nullptr ? r[i] : w[i] * r[i];
    rr += wr * r[i];
    ro += wr * o[i];
  }
  return draw_variance_given_phantom(rr, ro, share, sigma_o, df, extra, rng, resid_var);
}

bool draw_variance_given_phantom(const double& rr, const double& ro, const double& share,
                                 const double& sigma_o, const double& df, const double& extra,
                                 Random& rng, double& resid_var) {
  const double unique = 1.0 - share;
  // The negated comparisons turn NaN away as well.
  if (!(share > 0.0) || !(unique > 0.0) || !(sigma_o > 0.0)) return false;
  const double k = df - 1.0;
  const double alpha = rr / (2.0 * unique) + extra / 2.0;
  // Dividing by sigma_o frees the phantom part of the sigma its loadings were formed with, leaving
  // a term linear in tau.
  const double beta = ro / (sigma_o * unique);
  if (!(k > 0.0) || !(alpha > 0.0)) return false;
  // Positive root of 2 alpha tau^2 - beta tau - k = 0; alpha = 1, beta = 0, k = 2 give 1.
  const double mode = (beta + std::sqrt(beta * beta + 8.0 * alpha * k)) / (4.0 * alpha);
  const double proposal = mode + rng.rnorm() / std::sqrt(2.0 * alpha);
  // A tau at or below zero has no density, so the step counts as made and the old variance stays.
  if (!(proposal > 0.0)) return true;
  const double current = 1.0 / std::sqrt(resid_var);
  // log density minus log proposal is k log tau - (k / mode) tau + const.
  const double d = k * (std::log(proposal / current) - (proposal - current) / mode);
  if (d >= 0.0 || std::log(rng.runif()) < d) resid_var = 1.0 / (proposal * proposal);
  return true;
}

}  // namespace sem
}  // namespace velto
