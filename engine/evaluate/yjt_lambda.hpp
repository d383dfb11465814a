#ifndef VELTO_EVALUATE_YJT_LAMBDA_HPP
#define VELTO_EVALUATE_YJT_LAMBDA_HPP

#include <armadillo>

#include <cstdint>

#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {

/// The lambda of a Yeo-Johnson transformation: a value node that the
/// transformation trees refer to, which remembers log(1 + |u|) of the last
/// two values of each row it transformed and their transforms at the last
/// two values of lambda. Between sweeps the observed values do not change and lambda
/// alternates between its current value and a proposal, so most rows need
/// neither a logarithm nor an exponential. Every transform equals `yjt` (u,
/// lambda) bit for bit (a missing value gives a NaN), except that of a value
/// the memo's own `invert` gave, which is the value inverted; the memo only
/// saves work. It serves columns of one length and starts over when the length
/// changes. A node belongs to one chain: the memo is not locked.
class yjt_lambda : public value {
 public:
  explicit yjt_lambda(double v) : node(v), value(v) {}

  /// psi(u_i, lambda) of the `n` values at `u`, written to `out` (which may
  /// be `u`); with `jacobian`, also `jacobian` (u, n) there, in the same pass.
  void transform(const double* u, arma::uword n, double lambda, double* out,
                 double* jacobian = nullptr) const;
  /// `transform` at `lambda` into `out` (with `jacobian`), then at `other`
  /// into `other_out`, in one pass over the values: the same values and the
  /// same memo afterwards as the two calls. For a Metropolis step on lambda,
  /// which needs the column at its proposal and at its current value; `out`
  /// and `other_out` must not overlap `u` or each other.
  void transform_pair(const double* u, arma::uword n, double lambda, double* out, double other,
                      double* other_out, double* jacobian = nullptr) const;
  /// sum_i sign(u_i) log1p(|u_i|) of the `n` values at `u`; a zero or a
  /// missing value adds nothing.
  double jacobian(const double* u, arma::uword n) const;
  /// The inverse psi^-1(y_i, lambda) of the `n` values at `y`, written to
  /// `out` (which may be `y`). Over a column of the memo's length the memo
  /// learns each pair: the value u it gives transforms back at this lambda to
  /// exactly the y it came from, with log1p(|u|) kept for other lambdas, and
  /// a y the memo holds as the transform of a value gives that value back.
  /// An imputed value is drawn on the transformed scale: taking it through
  /// the data scale and back would only add rounding, at a power, a
  /// logarithm and an exponential a value. The values are `iyjt`'s up to
  /// rounding, taken through a logarithm and an exponential by `log_each` and
  /// `exp_each`. Over another length the values are plain `iyjt` and the
  /// memo is left as it was.
  void invert(const double* y, arma::uword n, double lambda, double* out) const;

 private:
  /// Per row the bits of the last two values seen and what they give: the
  /// latest first. An imputed value is rejected about as often as it is
  /// taken, so the row's value goes back and forth between two.
  template <class T>
  struct pairs {
    arma::Col<std::uint64_t> of[2];
    arma::Col<T> to[2];
    /// Sizes both entries for `n` rows, every one unseen.
    void reset(arma::uword n, const std::uint64_t& unseen_bits, const T& unseen);
    /// Whether row i holds `b`, moved first when it was second.
    bool find(arma::uword i, const std::uint64_t& b);
    /// Makes `b` giving `value` row i's first entry; the first becomes the second.
    void put(arma::uword i, const std::uint64_t& b, const T& value);
    /// Makes `b` giving `value` row i's one entry, the second unseen.
    void put_only(arma::uword i, const std::uint64_t& b, const T& value);
    /// `put_only` in a slot just taken (`fresh`), else `put`.
    void store(arma::uword i, const std::uint64_t& b, const T& value, bool fresh) {
      if (fresh) {
        put_only(i, b, value);
      } else {
        put(i, b, value);
      }
    }
  };
  /// The transforms at one lambda.
  struct slot {
    std::uint64_t lambda = 0;
    bool used = false;
    pairs<double> psi;
  };

  /// Sizes the memo for `n` values, forgetting everything, unless it has that size.
  void fit(arma::uword n) const;
  /// The slot of `lambda`, taking over the older one when none has it:
  /// then `fresh`, and the caller puts every row anew.
  slot& slot_of(double lambda, bool& fresh) const;
  /// log1p(|u_i|), taken again only when the bits of u_i are new to the row.
  double log_of(const double* u, arma::uword i) const;

  mutable pairs<double> logs_;
  mutable slot slots_[2];
  mutable unsigned replace_ = 0;  ///< the slot a new lambda takes
};

}  // namespace evaluate
}  // namespace velto

#endif
