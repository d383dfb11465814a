#ifndef VELTO_SEM_FRAMEWORK_THRESHOLD_MOVE_HPP
#define VELTO_SEM_FRAMEWORK_THRESHOLD_MOVE_HPP

#include <armadillo>

#include "sem/framework/tune.hpp"

namespace velto {

class Random;

namespace sem {

/// The Metropolis-Hastings move of the ordered thresholds t_0 = 0 < t_1 < ...
/// < t_{T-1} of a cumulative-probit variable with T + 1 categories, the
/// latent responses integrated out: unit i lies in category c_i with
/// probability Phi((t_c - eta_i) / s_i) - Phi((t_{c-1} - eta_i) / s_i)
/// (t_{-1} = -inf, t_T = +inf). t_0 never moves, so the move needs T >= 2.
///
/// Apart from sizing and adapting a `Langevin`, every operation works on
/// the caller's buffers and allocates nothing; the caller chooses the
/// proposal's scale and may take the pieces apart to judge acceptance
/// itself.
namespace threshold_move {


/// Another model that reads values computed from the thresholds and the
/// shift (an outcome model handed expected category values): its
/// log-likelihood at thresholds `thresholds` and shift `shift` joins the
/// target at both ends of a Langevin step's acceptance, not its drift, so
/// the step stays exact whatever the reader's gradient.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual double log_likelihood(const arma::Col<double>& thresholds, const double& shift) = 0;
};

/// The units a threshold target reads: unit i lies in category `category`[i]
/// (0 ... T) with latent mean `eta`[i] + d x_i and SD `sd` (or `sds`[i]
/// when given). The shift d moves one coefficient b (an intercept, x its
/// design column; null `column` means x_i = 1) with prior N(0, 1 /
/// `precision`) (0: flat), b now being `coefficient`.
struct Units {
  const arma::Col<arma::uword>* category = nullptr;
  const arma::Col<double>* eta = nullptr;
  double sd = 1.0;
  const arma::Col<double>* sds = nullptr;
  const arma::Col<double>* column = nullptr;
  double coefficient = 0.0;
  double precision = 0.0;
  /// What else reads the thresholds and the shift; none when null.
  Reader* reader = nullptr;
};

/// Langevin steps per sweep of an ordinal outcome: each costs one pass over
/// the units, less than the latent draw, and a second one nearly halves
/// what the thresholds' autocorrelation costs.
constexpr int langevin_steps = 2;

/// A preconditioned Langevin (MALA) move of theta = (d, z_1 ... z_{T-1}):
/// a shift d of the coefficient along the ridge the data leave between it
/// and the thresholds (when `shifted`), and the log increments z_k = log(t_k
/// - t_{k-1}), the latent responses integrated out. The target is the
/// ordinal-probit likelihood of the units times the coefficient's prior, flat
/// on the thresholds, with the Jacobian of z. The proposal is theta' = theta
/// + h^2/2 M g(theta) + h L e, M = L L' the inverse of the target's negative
/// curvature taken in `adapt` (at the caller's tuning points, so the kernel
/// is fixed afterwards), h = `scale` * 1.65 / dim^(1/6). Sized in `start`;
/// a move allocates nothing.
class Langevin {
 public:
  /// Sizes the move for `thresholds` (two or more), with the shift or not.
  /// Until the first `adapt` the move adapts itself on its first call. With
  /// `tuning`, sets the acceptance band its step size is tuned to: a Langevin
  /// step does best near 0.57 and well from 0.3 to 0.8.
  void start(const arma::Col<double>& thresholds, const bool& shifted,
             tune_obj* tuning = nullptr);
  /// Whether `start` sized it for T thresholds with the same `shifted`.
  bool started(const arma::uword& T, const bool& shifted) const {
    return T >= 2 && free_ + 1 == T && shifted_ == shifted;
  }
  /// Takes M from the negative curvature of the target at `thresholds`
  /// (central differences of the gradient), each call's halved with the
  /// earlier calls' (the first call's dropped); where that is not positive
  /// definite, from its diagonal.
  void adapt(const arma::Col<double>& thresholds, const Units& units);
  /// Has the next `move` retake the curvature where the chain then is: after
  /// each tuning point, and where the thresholds were set from outside.
  void retake_curvature() { due_ = true; }
  /// `steps` moves in a row, each from where the last ended. `thresholds`
  /// then holds the values the chain reached and `shift` its total d (the
  /// caller moves its coefficient and means by d x; 0 when nothing was
  /// accepted). Returns how many steps were accepted.
  int move(Random& rng, const double& scale, arma::Col<double>& thresholds, const Units& units,
           double& shift, const int& steps = 1);

  /// M, the proposal's covariance before the step size (d first).
  const arma::Mat<double>& covariance() const { return covariance_; }
  /// log target and its gradient at theta (d first, when shifted; then z)
  /// for thresholds t_0 (from `thresholds`) and the z of `theta`; exposed
  /// for tests. `gradient` must have the move's dimension.
  double log_target(const arma::Col<double>& thresholds, const double* theta, const Units& units,
                    double* gradient);

 private:
  void set_theta(const arma::Col<double>& thresholds, double* theta) const;
  arma::uword free_ = 0;    ///< T - 1
  arma::uword dim_ = 0;     ///< free_ plus the shift
  bool shifted_ = false;
  bool ready_ = false;      ///< M has been taken
  bool due_ = false;        ///< retake M before the next move
  int takes_ = 0;           ///< curvatures taken
  arma::Mat<double> curvature_sum_;  ///< their running mean after the first
  arma::Mat<double> covariance_;  ///< M
  arma::Mat<double> factor_;      ///< L, lower
  arma::Mat<double> precision_;   ///< M^-1
  arma::Col<double> theta_, proposal_, gradient_, gradient2_, drift_, noise_, grad_t_, rest_;
  arma::Col<double> t_;           ///< thresholds under evaluation
};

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

/// The same for a move of the means too: unit i's interval under
/// N(eta_i + `shift_from` x_i, s_i^2) before and N(eta_i + `shift_to` x_i,
/// s_i^2) after, eta, x and s from `units` (its coefficient and precision
/// unused). Values of category 0 move with the mean; with equal shifts they
/// stay, as above.
void carry(const arma::Col<double>& current, const double& shift_from,
           const arma::Col<double>& proposal, const double& shift_to, const Units& units,
           arma::Col<double>& values);

/// One uniform draw u; true when log u <= log_q + log_ratio. A NaN sum rejects.
bool accept(Random& rng, const double& log_q, const double& log_ratio);

}  // namespace threshold_move
}  // namespace sem
}  // namespace velto

#endif
