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
/// proposal x. With q = exp(-1/(2x)) on the left of t and exp(-pi^2 x/8) on
/// the right, a_n = s (n + 1/2) q^((2n + 1)^2): the first two terms, which
/// decide nearly every proposal, share one exponential.
class series {
 public:
  explicit series(const double x)
      : x_(x),
        left_(x <= t),
        scale_(left_ ? pi * three_halves(2 / (pi * x)) : pi),
        q_(std::exp(left_ ? -0.5 / x : -c1 * x)) {}

  double first() const { return scale_ * 0.5 * q_; }
  double second() const {
    const double q2 = q_ * q_, q4 = q2 * q2;
    return scale_ * 1.5 * (q4 * q4 * q_);
  }
  double term(const std::uint32_t n) const {
    const double h = n + 0.5;
    return scale_ * h * std::exp(left_ ? -2 * h * h / x_ : -h * h * c7 * x_ / 2);
  }

 private:
  static double three_halves(const double v) { return v * std::sqrt(v); }

  double x_;
  bool left_;
  double scale_;
  double q_;
};

/// Whether the proposal x is accepted with the uniform u2: false when the
/// series rejects it or stays undecided within `limit` terms. Strict
/// comparisons: a tie continues the series.
bool accepted(const double x, const double u2, const std::uint32_t limit) {
  const series a(x);
  double s = a.first();
  const double v = u2 * s;
  for (std::uint32_t n = 1; n <= limit; ++n) {
    if (n % 2 == 1) {
      s -= n == 1 ? a.second() : a.term(n);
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

  // Mass of the left piece over the right, K e^(Kt) (4/pi) (Phi(c2 (zt - 1))
  // e^-z + Phi(-c2 (zt + 1)) e^z), without logarithms: a second probability
  // of 0 (z above about 9) adds 0 even where its exponential overflows.
  const double Kt = K * t;
  const double phi1 = 0.5 * (1 + std::erf((z * t - 1) * c2 / c3));
  const double phi2 = 0.5 * (1 + std::erf(-(z * t + 1) * c2 / c3));
  const double p_over_q =
      c5 * K * (phi1 * std::exp(Kt - z) + (phi2 == 0 ? 0 : phi2 * std::exp(Kt + z)));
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
