#ifndef VELTO_SEM_MODELS_POLYA_GAMMA_HPP
#define VELTO_SEM_MODELS_POLYA_GAMMA_HPP

#include <armadillo>

#include "core/random.hpp"

namespace velto {
namespace sem {

/// One draw of PG(1, x) by the exact alternating-series sampler: J*(1, |x|/2)
/// by accept-reject from a truncated inverse Gaussian left piece and an
/// exponential right piece, divided by 4. Per attempt the generator gives u1,
/// u2, then u3 or the draws of `Random::rtignorm`. At most
/// `Random::pg_max_niter` attempts, each series cut after as many terms.
/// Throws `error` for a non-finite x (before any draw) and for a draw that no
/// attempt decided, also when `rtignorm` finds no value; a NaN weight would
/// otherwise corrupt every later step of the chain.
double draw_polya_gamma(Random& rng, double x);

/// In place over a column: each linear predictor is replaced by its draw,
/// unit by unit in order.
void draw_polya_gamma(Random& rng, arma::vec& values);
void draw_polya_gamma(Random& rng, arma::subview_col<double> values);

}  // namespace sem
}  // namespace velto

#endif
