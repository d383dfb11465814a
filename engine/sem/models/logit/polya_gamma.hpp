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

/// How PG(b, x) is drawn, by the range of b.
enum class polya_gamma_method {
  /// b < 1: 2 sum_k g_k / (pg_vec[k] + x^2), g_k ~ Gamma(b, 1) from one
  /// gamma distribution per draw, over the K terms of `Random::pg_vec`
  /// (200 unless DEBUG `pg_n_gamma` changes it), plus the mean of the terms
  /// left out, b (tanh(|x|/2)/(4|x|) - sum_k 1/(pg_vec[k] + x^2)) doubled.
  /// The mean is exact; the variance lacks that of the omitted terms, below
  /// b / (12 pi^4 K^3) (1e-10 b at 200 terms). Without the added mean the
  /// draw would sit b/(2 pi^2 K) low, 10% of the mean at x = 200.
  series,
  /// Integer b from 1 to 12: the sum of b exact PG(1, x) draws. Exact.
  sum_of_ones,
  /// Other b from 1 up to 13, PG(b, x) = J*(b, |x|/2)/4 by exact
  /// accept-reject against the alternating series of the J*(b) density, which
  /// decides each proposal from the term where its terms start to fall (exact
  /// up to rounding). For |x| up to 4: exponential pieces of the tangents of
  /// the log-concave log density on a grid that depends on b alone (built
  /// once per shape and kept for the shapes a column meets last), tilted by
  /// e^(-x^2 J/8); about 1.02 to 1.06 attempts per draw over that range, each
  /// near the cost of a PG(1, x) draw. Beyond: PG(h, x) with h = b below 6,
  /// else h = b - k in [5, 6) plus k = floor(b) - 5 exact PG(1, x) draws, with
  /// an inverse Gaussian piece on (0, t] from the first term of the series and
  /// an exponential piece on (t, inf) over the bound (pi/2)^h x^(h-1)
  /// e^(-pi^2 x/8) / Gamma(h) of the density (the first term of its gamma
  /// series convolved with the rest), tangent to it in the log; its mass is
  /// about (4/pi)^h times the density's where the right piece weighs most,
  /// though near 1 at such predictors.
  alternate,
  /// b of 13 and above: the saddle-point approximation of the density of
  /// m = J*(b, |x|/2)/b, V(m)^(-1/2) exp(b (K(s) - s m)) with K the cumulant
  /// function of J*(1, |x|/2), K'(s) = m and V = K''(s). Drawn exactly by
  /// accept-reject from exponential pieces (tangents of the concave exponent
  /// times V at each piece's lower end, V rising with m), cut low where the
  /// exponent is 50 below its peak (mass under 1e-15). The approximation's
  /// relative error shrinks as 1/b; from 13 on its mean and variance lie
  /// within the Monte Carlo error of 100,000 draws.
  saddle_point,
};

/// The method `draw_polya_gamma` uses for shape b (b > 0).
polya_gamma_method polya_gamma_method_for(double b);

/// One draw of PG(b, x), b > 0, by the method of its range (above). Throws
/// `error` as the PG(1, x) draw does (a non-finite x before any draw, an
/// undecided draw), `error_debug` for a b that is not positive and finite.
double draw_polya_gamma(Random& rng, double b, double x);

/// In place over a column: each linear predictor is replaced by its draw
/// with the shape of its unit, unit by unit in order; nothing is allocated.
void draw_polya_gamma(Random& rng, const arma::vec& b, arma::vec& values);

}  // namespace sem
}  // namespace velto

#endif
