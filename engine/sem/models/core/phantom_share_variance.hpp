#ifndef VELTO_SEM_MODELS_PHANTOM_SHARE_VARIANCE_HPP
#define VELTO_SEM_MODELS_PHANTOM_SHARE_VARIANCE_HPP

#include <armadillo>

#include "core/random.hpp"

namespace velto {
namespace sem {

/// The degrees of freedom and the prior's sum of squares of the conjugate
/// residual-variance step over n rows under prior kind `kind`, which applies
/// where `applies` (1: n + 2 and 1; 2: n - 2 and 0; otherwise n and 0).
void residual_prior_terms(const int& kind, const bool& applies, const double& n, double& df,
                          double& extra);

/// The residual variance sigma^2 of a model whose own-level phantom variables
/// take the share `share` = sum |c| of it, given their values. The loadings
/// grow with sigma (lambda = a sigma, a = sign(c) sqrt|c|) and the unique
/// variance is sigma^2 (1 - share), so given P the density of tau = 1 / sigma
/// is tau^k exp(-alpha tau^2 + beta tau), not an inverse gamma in sigma^2.
/// One independence step from N(mode, 1 / (2 alpha)), whose ratio to that
/// density is bounded, moves `resid_var`.
///
/// `r` is the residual with the phantom part o in it, `o` that part formed
/// with the loadings of sigma_o, `w` the row weights (null: all 1); `df` and
/// `extra` the degrees of freedom and the prior's sum of squares of the
/// conjugate step without a share. Returns false, leaving `resid_var`, where
/// the step does not apply (no share, a share of 1 or more, too few rows):
/// the caller then takes the conjugate step.
bool draw_variance_given_phantom(const double* r, const double* o, const double* w,
                                 const arma::uword& n, const double& share,
                                 const double& sigma_o, const double& df, const double& extra,
                                 Random& rng, double& resid_var);

/// The same step from the sums rr = sum w r^2 and ro = sum w r o.
bool draw_variance_given_phantom(const double& rr, const double& ro, const double& share,
                                 const double& sigma_o, const double& df, const double& extra,
                                 Random& rng, double& resid_var);

}  // namespace sem
}  // namespace velto

#endif
