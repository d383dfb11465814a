#ifndef VELTO_EVALUATE_YJT_LAMBDA_HPP
#define VELTO_EVALUATE_YJT_LAMBDA_HPP

#include <armadillo>

#include <cstdint>

#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {

/// The lambda of a Yeo-Johnson transformation: a value node that the
/// transformation trees refer to, which remembers log(1 + |u|) of the values
/// it last transformed and their transforms at the last two values of
/// lambda. Between sweeps the observed values do not change and lambda
/// alternates between its current value and a proposal, so most rows need
/// neither a logarithm nor an exponential. Every result equals `yjt` (u,
/// lambda) bit for bit (a missing value gives a NaN); the memo only saves
/// work. It serves columns of one length and starts over when the length
/// changes. A node belongs to one chain: the memo is not locked.
class yjt_lambda : public value {
 public:
  explicit yjt_lambda(double v) : node(v), value(v) {}

  /// psi(u_i, lambda) of the `n` values at `u`, written to `out` (which may be `u`).
  void transform(const double* u, arma::uword n, double lambda, double* out) const;
  /// sum_i sign(u_i) log1p(|u_i|) of the `n` values at `u`; a zero or a
  /// missing value adds nothing.
  double jacobian(const double* u, arma::uword n) const;

 private:
  /// The transforms at one lambda, with the bits of the values they are of.
  struct slot {
    std::uint64_t lambda = 0;
    bool used = false;
    arma::Col<std::uint64_t> of;
    arma::Col<double> psi;
  };

  /// Sizes the memo for `n` values, forgetting everything, unless it has that size.
  void fit(arma::uword n) const;
  /// log1p(|u_i|), taken again only when the bits of u_i changed.
  double log_of(const double* u, arma::uword i) const;

  mutable arma::Col<std::uint64_t> logged_;  ///< bits of the values logs_ are of
  mutable arma::Col<double> logs_;
  mutable slot slots_[2];
  mutable unsigned replace_ = 0;  ///< the slot a new lambda takes
};

}  // namespace evaluate
}  // namespace velto

#endif
