#ifndef VELTO_SEM_FRAMEWORK_THRESHOLD_MOVE_HPP
#define VELTO_SEM_FRAMEWORK_THRESHOLD_MOVE_HPP

#include <armadillo>

namespace velto {

class Random;

namespace sem {

/// The Metropolis-Hastings move of the ordered thresholds t_0 = 0 < t_1 < ...
/// < t_{T-1} of a cumulative-probit variable with T + 1 categories, the
/// latent responses integrated out: unit i lies in category c_i with
/// probability Phi((t_c - eta_i) / s_i) - Phi((t_{c-1} - eta_i) / s_i)
/// (t_{-1} = -inf, t_T = +inf). t_0 never moves, so the move needs T >= 2.
///
/// Every operation works on the caller's buffers and allocates nothing; the
/// caller chooses the proposal standard deviation and may take the pieces
/// apart to judge acceptance itself.
namespace threshold_move {

/// Draws the proposal into `proposal` (resized to the length of `current`
/// when it differs) and returns the log of the proposal correction
/// q(t | t') / q(t' | t). t'_0 = t_0; for k = 1 ... T-2 in order t'_k is
/// normal around t_k with SD `step`, truncated to (t'_{k-1}, t_{k+1}); the
/// last is truncated below at t'_{T-2}.
double propose(Random& rng, const arma::Col<double>& current, const double& step,
               arma::Col<double>& proposal);

/// Sum over units of log P(c_i | proposal) - log P(c_i | current), with
/// `category`[i] in 0 ... T (category 0 lies below the fixed t_0 and adds
/// nothing), means `eta` and one latent SD `sd` for every unit. Each mass is
/// taken in logs, so a unit far from its interval adds a finite term.
double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const double& sd);
/// The same with each unit's own latent SD `sd`[i].
double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const arma::Col<double>& sd);

/// Carries latent values from the intervals under `current` into those under
/// `proposal`: unit i's value keeps its probability position within its
/// category's interval under N(`eta`[i], sd_i^2), that is y' = F'^{-1}(F(y))
/// with F, F' the interval's truncated normal CDFs before and after. Values
/// of category 0 (below the fixed t_0) stay. The map's Jacobian, the ratio of
/// the truncated densities, turns the joint move of (thresholds, latent
/// values) into one whose acceptance is log_q + log_ratio plus the log ratio
/// of whatever else reads the values, taken at the carried values: with
/// nothing else the move is the one with the values integrated out, and
/// with other readers it stays exact. A value on the wrong side of its
/// interval (rounding) is carried from the nearer end. Allocates nothing.
void carry(const arma::Col<double>& current, const arma::Col<double>& proposal,
           const arma::Col<arma::uword>& category, const arma::Col<double>& eta, const double& sd,
           arma::Col<double>& values);
/// The same with each unit's own latent SD `sd`[i].
void carry(const arma::Col<double>& current, const arma::Col<double>& proposal,
           const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
           const arma::Col<double>& sd, arma::Col<double>& values);

/// One uniform draw u; true when log u <= log_q + log_ratio. A NaN sum rejects.
bool accept(Random& rng, const double& log_q, const double& log_ratio);

/// The whole move: propose, judge, and on acceptance copy the proposal into
/// `thresholds`. Returns whether it was accepted.
bool move(Random& rng, arma::Col<double>& thresholds, arma::Col<double>& proposal,
          const double& step, const arma::Col<arma::uword>& category,
          const arma::Col<double>& eta, const double& sd);
bool move(Random& rng, arma::Col<double>& thresholds, arma::Col<double>& proposal,
          const double& step, const arma::Col<arma::uword>& category,
          const arma::Col<double>& eta, const arma::Col<double>& sd);

}  // namespace threshold_move
}  // namespace sem
}  // namespace velto

#endif
