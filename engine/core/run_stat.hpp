#ifndef VELTO_CORE_RUN_STAT_HPP
#define VELTO_CORE_RUN_STAT_HPP

#include <armadillo>

#include <cstddef>
#include <cstdint>

namespace velto {

/// Element-wise running mean and sum of squared deviations of a stream of
/// equally shaped Armadillo arrays (Welford), without storing the stream.
///
/// T is arma::Col<double>, arma::Mat<double> or arma::Cube<double>. The sample
/// variance is `sum_sq / (count - 1)`; `sum_sq` stays empty until the second
/// observation. Observations must all hold as many elements as the first.
/// Accumulators of separate streams merge (pairwise Welford), so each chain
/// feeds its own and the chains are folded together afterwards.
template <typename T>
class RunStat {
 public:
  T mean;
  T sum_sq;
  std::uint32_t count = 0;

  /// Folds in one observation. Element-wise, so no temporaries are made once
  /// both arrays have their shape.
  RunStat& operator+=(const T& x) {
    const double n = static_cast<double>(count);
    ++count;
    if (n == 0.0) {
      mean = x;
      return *this;
    }
    if (n == 1.0) sum_sq.copy_size(x);
    double* m = mean.memptr();
    double* ss = sum_sq.memptr();
    const double* xs = x.memptr();
    const double n1 = n + 1.0;
    const bool first_spread = (n == 1.0);
    for (std::size_t i = 0; i < mean.n_elem; ++i) {
      const double m0 = m[i];
      const double d = xs[i] - m0;
      m[i] = m0 + d / n1;
      const double s = d * (xs[i] - m[i]);
      ss[i] = first_spread ? s : ss[i] + s;
    }
    return *this;
  }

  /// Merges another accumulator in; `other` is left unchanged.
  RunStat& operator+=(const RunStat& other) {
    if (count == 0 || mean.is_empty()) {
      if (&other != this) {
        mean = other.mean;
        sum_sq = other.sum_sq;
        count = other.count;
      }
      return *this;
    }
    if (other.count == 0 || other.mean.is_empty()) return *this;
    // A one-observation accumulator has no spread yet: fold it in as a datum.
    if (other.count == 1) return *this += other.mean;
    if (count == 1) {
      const T kept = mean;
      mean = other.mean;
      sum_sq = other.sum_sq;
      count = other.count;
      return *this += kept;
    }
    const double a = static_cast<double>(count);
    const double b = static_cast<double>(other.count);
    const double ab = a * b;
    const double apb = a + b;
    double* m = mean.memptr();
    double* ss = sum_sq.memptr();
    const double* om = other.mean.memptr();
    const double* oss = other.sum_sq.memptr();
    for (std::size_t i = 0; i < mean.n_elem; ++i) {
      const double d = m[i] - om[i];
      const double d2 = d * d;
      ss[i] = d2 * ab / apb + oss[i] + ss[i];
      m[i] = (m[i] * a + om[i] * b) / apb;
    }
    count += other.count;
    return *this;
  }
};

}  // namespace velto

#endif
