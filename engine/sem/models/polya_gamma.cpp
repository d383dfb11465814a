#include "sem/models/polya_gamma.hpp"

#include <cmath>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double t = 0.6366197723675814;   // truncation point 2/pi
constexpr double c1 = 1.2337005501361697;  // pi^2/8
constexpr double c2 = 1.2533141373155001;  // sqrt(pi/2)
constexpr double c3 = 1.4142135623730951;  // sqrt(2)
constexpr double c4 = 0.6931471805599453;  // ln 2
constexpr double c5 = 1.2732395447351628;  // 4/pi
constexpr double c7 = 9.869604401089358;   // pi^2
constexpr double pi = 3.141592653589793;

error undrawn() {
  return error(
      "ERROR: The logistic model could not draw its Polya-Gamma weights.\n"
      "       Check its predictors and computed terms for values that are not finite,\n"
      "       or raise pg_max_niter in the DEBUG command.");
}

/// The terms a_n(x) of the alternating series of the J*(1) density at a
/// proposal x, with the factor common to every n on the left of t taken once.
class series {
 public:
  explicit series(const double x)
      : x_(x), left_(x <= t), scale_(left_ ? pi * std::pow(2 / (pi * x), 1.5) : pi) {}

  double term(const std::uint32_t n) const {
    const double h = n + 0.5;
    return scale_ * h * std::exp(left_ ? -2 * h * h / x_ : -h * h * c7 * x_ / 2);
  }

 private:
  double x_;
  bool left_;
  double scale_;
};

/// Whether the proposal x is accepted with the uniform u2: false when the
/// series rejects it or stays undecided within `limit` terms. Strict
/// comparisons: a tie continues the series.
bool accepted(const double x, const double u2, const std::uint32_t limit) {
  const series a(x);
  double s = a.term(0);
  const double v = u2 * s;
  for (std::uint32_t n = 1; n <= limit; ++n) {
    if (n % 2 == 1) {
      s -= a.term(n);
      if (v < s) return true;
    } else {
      s += a.term(n);
      if (v > s) return false;
    }
  }
  return false;
}

void draw_in_place(Random& rng, double* values, const arma::uword n) {
  for (arma::uword i = 0; i < n; ++i) values[i] = draw_polya_gamma(rng, values[i]);
}

}  // namespace

double draw_polya_gamma(Random& rng, const double x) {
  // A non-finite predictor would run every attempt's whole series in vain.
  if (!std::isfinite(x)) throw undrawn();
  const double z = std::fabs(x) * 0.5;
  const double K = z * z / 2 + c1;
  const double mu = 1 / z;  // infinite at x = 0, which rtignorm takes

  const double L = std::log(K) + K * t;
  const double l1 = std::log(1 + std::erf((z * t - 1) * c2 / c3)) - c4;
  const double l2 = std::log(1 + std::erf(-(z * t + 1) * c2 / c3)) - c4;
  const double p_over_q = c5 * (std::exp(l1 + L - z) + std::exp(l2 + z + L));
  const double ratio = 1 / (1 + p_over_q);

  const std::uint32_t limit = Random::pg_max_niter;
  for (std::uint32_t attempt = 0; attempt < limit; ++attempt) {
    const double u1 = rng.runif();
    const double u2 = rng.runif();
    double proposal = 0;
    if (ratio <= u1) {
      try {
        proposal = rng.rtignorm(mu, t);
      } catch (const error_debug&) {
        throw undrawn();
      }
    } else {
      const double u3 = rng.runif();
      proposal = t + (-std::log(1 - u3)) / K;
    }
    if (accepted(proposal, u2, limit)) return proposal * 0.25;
  }
  throw undrawn();
}

void draw_polya_gamma(Random& rng, arma::vec& values) {
  draw_in_place(rng, values.memptr(), values.n_elem);
}

void draw_polya_gamma(Random& rng, arma::subview_col<double> values) {
  draw_in_place(rng, values.colptr(0), values.n_elem);
}

}  // namespace sem
}  // namespace velto
