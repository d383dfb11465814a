#ifndef VELTO_SEM_MODELS_MULTI_ELEMENT_STEP_HPP
#define VELTO_SEM_MODELS_MULTI_ELEMENT_STEP_HPP

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/random.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace sem {

/// The open interval of values one element of a symmetric positive-definite
/// matrix may take, every other free element held, for the matrix to stay
/// positive definite. Empty when lower >= upper (or NaN).
struct admissible_interval {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();

  bool contains(const double& x) const { return x > lower && x < upper; }
};

/// The admissible values of single elements of a covariance or correlation
/// matrix, in closed form from the conditional structure of the others. The
/// scratch buffers keep their sizes, so repeated calls allocate nothing.
class element_geometry {
 public:
  /// Off-diagonal element (i, j) of the positive-definite M: (w - h, w + h),
  /// with C the 2 x 2 Schur complement of the pair given the other rows,
  /// w = M(i, j) - C(0, 1) and h = sqrt(C(0, 0) C(1, 1)). The same for a
  /// correlation matrix.
  admissible_interval covariance(const arma::Mat<double>& M, arma::uword i, arma::uword j);

  /// Diagonal element i of the positive-definite M. Every finite entry j of
  /// `fixed` is a correlation held fixed: covariance (i, j) moves with the
  /// variance x as fixed[j] sqrt(x M(j, j)); the other covariances stay. The
  /// matrix is positive definite where A u^2 - 2 B u - C > 0 in u = sqrt(x),
  /// so the interval lies between the roots of that quadratic (above the
  /// larger one when A > 0). Without fixed entries it is (s' S^-1 s, inf),
  /// S the other rows and columns of M and s column i on them. Entry i of
  /// `fixed` is not read.
  admissible_interval variance(const arma::Mat<double>& M, arma::uword i,
                               const arma::Col<double>& fixed);

 private:
  /// Cholesky factor of M without rows and columns `a` and `b` (pass the
  /// same index twice to leave out one) into `factor_`; false unless
  /// positive definite.
  bool factor_rest(const arma::Mat<double>& M, arma::uword a, arma::uword b);
  /// y = L^-1 u on the rest's n_rest_ entries.
  void forward(const arma::Col<double>& u, arma::Col<double>& y) const;

  arma::Col<arma::uword> rest_;
  arma::uword n_rest_ = 0;
  arma::Mat<double> factor_;
  arma::Col<double> u_, v_, yu_, yv_;
};

/// The Metropolis-Hastings correction of a random-walk proposal N(m, s^2)
/// that is redrawn until it lands in `admissible`, at most `max_iter` normal
/// draws of which the last is never tested: log Z(c) - log Z(x) + log g(x)
/// - log g(c), Z(m) the mass of N(m, s^2) inside the interval and
/// g(m) = 1 - (1 - Z(m))^(max_iter - 1) the chance of a candidate within the
/// tries. `c` is the current value, `x` the candidate.
double truncation_correction(const double& current, const double& candidate, const double& scale,
                             const admissible_interval& admissible, const std::int32_t& max_iter);

/// log Z(m) of `truncation_correction`.
double log_admissible_mass(const double& mean, const double& scale,
                           const admissible_interval& admissible);

/// log g(m) of `truncation_correction`.
double log_candidate_chance(const double& mean, const double& scale,
                            const admissible_interval& admissible, const std::int32_t& max_iter);

/// One random-walk Metropolis step of a scalar element. Try t = 1, 2, ...:
/// draw z (one normal) and x = current + scale z; once t reaches or passes
/// `max_iter` the step gives up (the record's total grows by 1, no uniform is
/// drawn); otherwise a candidate inside `admissible` goes to the test, one
/// outside is redrawn. The test draws one uniform u and accepts when
/// log_ratio(x) + correction > log u (a NaN ratio rejects), `log_ratio(x)`
/// being log target(x) - log target(current) and the correction that of
/// `truncation_correction`. The record counts the proposal and, when
/// accepted, its acceptance. Returns whether it accepted; `value` then holds
/// the candidate.
template <class LogRatio>
bool element_step(Random& rng, tune_obj& record, const double& current, const double& scale,
                  const admissible_interval& admissible, const std::int32_t& max_iter,
                  LogRatio&& log_ratio, double& value) {
  double x = current;
  for (std::int64_t t = 1;; ++t) {
    x = current + scale * rng.rnorm();
    if (t >= max_iter) {
      ++record.total;
      return false;
    }
    if (admissible.contains(x)) break;
  }
  const double log_r =
      log_ratio(x) + truncation_correction(current, x, scale, admissible, max_iter);
  const double u = rng.runif();
  ++record.total;
  if (!(log_r > std::log(u))) return false;
  ++record.accepted;
  value = x;
  return true;
}

}  // namespace sem
}  // namespace velto

#endif
