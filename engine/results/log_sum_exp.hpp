#ifndef VELTO_RESULTS_LOG_SUM_EXP_HPP
#define VELTO_RESULTS_LOG_SUM_EXP_HPP

#include "core/error.hpp"

#include <armadillo>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velto {

/// Element-wise running log of the sum of exponentials of a stream of equally
/// shaped Armadillo arrays, kept as `max + log(scaled_sum)` so that exp is only
/// ever taken of a non-positive difference: log-likelihoods of any size stay
/// finite. The log of the mean of the exponentials is
/// `max + log(scaled_sum) - log(count)`.
///
/// T is arma::Cube<double> (any Armadillo array works). Accumulators of
/// separate streams merge, so each chain feeds its own.
template <typename T>
class LogSumExp {
 public:
  std::uint64_t count = 0;
  T scaled_sum;
  T max;

  /// Folds in one observation; `error_debug` "Does not match." when it holds
  /// another number of elements than the earlier ones (nothing is changed then).
  LogSumExp& operator+=(const T& x) {
    if (count == 0) {
      count = 1;
      max = x;
      scaled_sum.ones(arma::size(x));
      return *this;
    }
    if (x.n_elem != scaled_sum.n_elem) throw error_debug("Does not match.");
    ++count;
    double* s = scaled_sum.memptr();
    double* mx = max.memptr();
    const double* xs = x.memptr();
    for (std::size_t i = 0; i < scaled_sum.n_elem; ++i) {
      if (xs[i] <= mx[i]) {
        s[i] += std::exp(xs[i] - mx[i]);
      } else {  // a new maximum, or not a number
        s[i] = s[i] * std::exp(mx[i] - xs[i]) + 1.0;
        mx[i] = xs[i];
      }
    }
    return *this;
  }

  /// Merges another accumulator in; `other` is left unchanged.
  LogSumExp& operator+=(const LogSumExp& other) {
    if (count == 0 || scaled_sum.is_empty()) {
      if (&other != this) {
        count = other.count;
        scaled_sum = other.scaled_sum;
        max = other.max;
      }
      return *this;
    }
    if (other.count == 0 || other.scaled_sum.is_empty()) return *this;
    // A single observation is its own maximum: fold it in as a datum.
    if (other.count == 1) return *this += other.max;
    if (count == 1) {
      const T kept = max;
      count = other.count;
      scaled_sum = other.scaled_sum;
      max = other.max;
      return *this += kept;
    }
    if (scaled_sum.n_elem != other.scaled_sum.n_elem) throw error_debug("Does not match.");
    count += other.count;
    double* s = scaled_sum.memptr();
    double* mx = max.memptr();
    const double* os = other.scaled_sum.memptr();
    const double* omx = other.max.memptr();
    for (std::size_t i = 0; i < scaled_sum.n_elem; ++i) {
      const double m = mx[i];
      const double o = omx[i];
      if (m == o) {
        s[i] += os[i];
      } else if (m > o) {
        s[i] += os[i] * std::exp(o - m);
      } else {  // o > m, or either is not a number
        s[i] = s[i] * std::exp(m - o) + os[i];
        mx[i] = o;
      }
    }
    return *this;
  }
};

}  // namespace velto

#endif
