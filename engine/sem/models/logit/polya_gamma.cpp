#include "sem/models/logit/polya_gamma.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "core/error.hpp"
#include "core/normal_tail.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double t = 0.6366197723675814;   // truncation point 2/pi
constexpr double c1 = 1.2337005501361697;  // pi^2/8
constexpr double c2 = 1.2533141373155001;  // sqrt(pi/2)
constexpr double c3 = 1.4142135623730951;  // sqrt(2)
constexpr double c5 = 1.2732395447351628;  // 4/pi
constexpr double c7 = 9.869604401089358;   // pi^2

error undrawn() {
  return error(
      "ERROR: The logistic model could not draw its Polya-Gamma weights.\n"
      "       Check its predictors and computed terms for values that are not finite,\n"
      "       or raise pg_max_niter in the DEBUG command.");
}

/// The terms of the alternating series of the J*(1) density at a proposal x,
/// a_n(x), divided by the first: b_n = a_n/a_0 = (2n + 1) exp(-2n(n + 1)/x)
/// on the left of t and (2n + 1) exp(-n(n + 1) pi^2 x/2) on the right. The
/// series decides by V = u2 a_0 against S = a_0 (1 - b_1 + b_2 - ...), that is
/// u2 against 1 - b_1 + b_2 - ...: the same decisions, but a_0 itself
/// underflows to 0 for x below 1/1490 (most proposals for predictors beyond
/// about 3,000), where the unscaled series runs to its end and rejects all.
class series {
 public:
  explicit series(const double x) : x_(x), left_(x <= t), r_(std::exp(left_ ? -4 / x : -c7 * x)) {}

  /// b_1, from the one exponential that decides nearly every proposal.
  double first() const { return 3 * r_; }
  double term(const std::uint32_t n) const {
    const double k = static_cast<double>(n) * (n + 1);
    return (2.0 * n + 1) * std::exp(left_ ? -2 * k / x_ : -k * c7 * x_ / 2);
  }

 private:
  double x_;
  bool left_;
  double r_;
};

/// Whether the proposal x is accepted with the uniform u2: false when the
/// series rejects it or stays undecided within `limit` terms. Strict
/// comparisons: a tie continues the series.
bool accepted(const double x, const double u2, const std::uint32_t limit) {
  const series b(x);
  double s = 1;
  for (std::uint32_t n = 1; n <= limit; ++n) {
    if (n % 2 == 1) {
      s -= n == 1 ? b.first() : b.term(n);
      if (u2 < s) return true;
    } else {
      s += b.term(n);
      if (u2 > s) return false;
    }
  }
  return false;
}

// --- PG(b, x) for b other than 1 ---

constexpr double ln_2pi = 1.8378770664093453;  // log(2 pi)
constexpr double ln_half_pi = 0.4515827052894549;  // log(pi/2)
constexpr double ln_2 = 0.6931471805599453;
constexpr double pi2_8 = c1;  // pi^2/8, the rate of the slowest gamma term
constexpr double saddle_point_from = 13;
constexpr int alternate_whole_below = 5;  // the alternate shape stays below 6

/// The truncated gamma series over `Random::pg_vec`: one gamma distribution
/// for the draw, its K values in order. The mean of the terms left out,
/// b (tanh(|x|/2)/(4|x|) - sum_k 1/(pg_vec[k] + x^2)), is added back: a fixed
/// shift that would otherwise outweigh the spread of the draw for large |x|.
double series_draw(Random& rng, const double b, const double x) {
  std::gamma_distribution<double> gamma(b, 1.0);
  const double x2 = x * x;
  const double ax = std::fabs(x);
  double sum = 0, kept = 0;
  for (const double term : Random::pg_vec) {
    const double w = 1 / (term + x2);
    sum += gamma(rng.engine) * w;
    kept += w;
  }
  const double full = ax == 0 ? 0.125 : std::tanh(ax / 2) / (4 * ax);
  return 2 * (sum + b * std::max(full - kept, 0.0));
}

/// Whether v < f(x)/a_0(x) for the density f of J*(h), h >= 1, by the
/// partial sums of its alternating series over its first term,
///   a_n(x) = 2^h Gamma(n + h) / (Gamma(h) n!) (2n + h) / sqrt(2 pi x^3) e^(-(2n + h)^2 / (2x)).
/// The term ratio a_(n+1)/a_n = (n + h)/(n + 1) (2n + h + 2)/(2n + h)
/// e^(-2(2n + h + 1)/x) falls with n; once it is at most 1 the partial sums
/// bracket the density: S_n is an upper bound for even n and a lower one for
/// odd n. The exponentials are e^(-2(h + 1)/x) times powers of e^(-4/x).
/// Far in the right tail the terms first rise far above the density (the
/// sum cancels: near x = 5 times the mean of J*(h), rounding outweighs it), so
/// a bound decides only by more than the rounding of its largest term; a
/// proposal left within it is rejected, which drops a part of the tail whose
/// mass lies below 1e-10. False when undecided within `limit` terms.
bool alternate_accepted(const double h, const double x, const double v,
                        const std::uint32_t limit) {
  const double q = std::exp(-4 / x);
  double e = std::exp(-2 * (h + 1) / x);
  const auto ratio = [h](const double n, const double en) {
    return (n + h) / (n + 1) * (2 * n + h + 2) / (2 * n + h) * en;
  };
  constexpr double rounding = 64 * std::numeric_limits<double>::epsilon();
  double term = 1, s = 0, largest = 1;
  double next_ratio = ratio(0, e);
  for (std::uint32_t n = 0; n <= limit; ++n) {
    s += n % 2 == 0 ? term : -term;
    const double r = next_ratio;
    e *= q;
    next_ratio = ratio(n + 1.0, e);
    if (next_ratio <= 1) {
      const double margin = rounding * largest;
      if (n % 2 == 1 && v < s - margin) return true;
      if (n % 2 == 0 && v > s + margin) return false;
      if (term < margin) return false;  // within rounding: undecidable
    }
    term *= r;
    largest = std::max(largest, term);
  }
  return false;
}

/// log a_0(x) without the terms in x: log(2^h h / sqrt(2 pi)).
double log_a0_constant(const double h) { return h * ln_2 + std::log(h) - 0.5 * ln_2pi; }

/// Accept-reject for J*(h, z), h >= 1 (see `polya_gamma_method::alternate`);
/// its envelope's mass is about (4/pi)^h times the density's at most.
/// In the series of `alternate_accepted` the term ratio is at most 1 from the
/// start below t <= 2(h + 1)/log(h + 2), so a_0 bounds the density there;
/// everywhere
/// f(x) <= (pi/2)^h x^(h-1) e^(-pi^2 x/8) / Gamma(h) = g(x), the first gamma
/// term convolved with the rest, whose moment generating function at pi^2/8
/// is (4/pi)^h. Above t the proposal is an exponential over g (tilted), so
/// that both pieces' masses have closed forms. Both proposals are tilted by
/// e^(-z^2 x/2), which cancels.
class alternate_sampler {
 public:
  alternate_sampler(const double h, const double z)
      : h_(h),
        z_(z),
        t_(std::min(h, 2 * (h + 1) / std::log(h + 2))),
        rate_(pi2_8 + z * z / 2),
        log_a0_const_(log_a0_constant(h)),
        log_g_const_(h * ln_half_pi - std::lgamma(h)) {
    // Masses of the two tilted pieces, without the common cosh(z)^h: the
    // left one 2^h (e^(-hz) Phi((tz - h)/sqrt t) + e^(hz) Phi(-(tz + h)/sqrt t)),
    // the right one that of the exponential envelope below.
    const double st = std::sqrt(t_);
    const double la = -h * z + detail::log_phi((t_ * z - h) / st);
    const double lb = h * z + detail::log_phi(-(t_ * z + h) / st);
    const double log_left = h * ln_2 + std::max(la, lb) + std::log1p(std::exp(-std::fabs(la - lb)));
    // The right piece's envelope: the tangent exponential of the tilted
    // gamma density above its lower end, mode^(h-1) e^(-slope mode) e^(-rho x)
    // (the rate rho maximises the acceptance), whose mass has a closed form.
    // It needs rate t above h - 1, as for every h below 6 (t = h there).
    const double bt = rate_ * t_;
    if (!(bt > h - 1)) throw error_debug("Polya-Gamma alternate draw with a shape beyond its range.");
    rho_ = (bt - h + std::sqrt((bt - h) * (bt - h) + 4 * bt)) / (2 * t_);
    slope_ = rate_ - rho_;  // 0 at h = 1
    mode_ = slope_ > 0 ? std::max(t_, (h - 1) / slope_) : t_;
    const double log_right = log_g_const_ + (h - 1) * std::log(mode_) - slope_ * mode_ -
                             rho_ * t_ - std::log(rho_);
    left_ = 1 / (1 + std::exp(log_right - log_left));
  }

  double draw(Random& rng) const {
    const std::uint32_t limit = Random::pg_max_niter;
    for (std::uint32_t attempt = 0; attempt < limit; ++attempt) {
      const double u1 = rng.runif();
      const double u2 = rng.runif();
      double x = 0, v = u2;
      if (u1 < left_) {
        // IG(h/z, h^2) on (0, t] is h^2 IG(1/(hz), 1) on (0, t/h^2).
        try {
          x = h_ * h_ * rng.rtignorm(1 / (h_ * z_), t_ / (h_ * h_));
        } catch (const error_debug&) {
          throw undrawn();
        }
      } else {
        x = t_ - std::log(1 - rng.runif()) / rho_;
        v = u2 * std::exp(log_g(x) - log_a0(x) - (h_ - 1) * std::log(x / mode_) +
                          slope_ * (x - mode_));
      }
      if (alternate_accepted(h_, x, v, limit)) return x * 0.25;
    }
    throw undrawn();
  }

 private:
  double log_a0(const double x) const {
    return log_a0_const_ - 1.5 * std::log(x) - h_ * h_ / (2 * x);
  }
  double log_g(const double x) const {
    return log_g_const_ + (h_ - 1) * std::log(x) - pi2_8 * x;
  }
  double h_, z_, t_, rate_;
  double log_a0_const_, log_g_const_;
  double rho_ = 0, slope_ = 0, mode_ = 0;
  double left_ = 0;
};

/// log f(x) and its slope for the density f of J*(h), h >= 1, from the
/// series of `alternate_accepted` summed until its terms no longer count:
/// d/dx log a_n = -3/(2x) + (2n + h)^2/(2x^2). Over the tilted range of the
/// grid below the largest term stays within about 10^2 of the sum, so the
/// cancellation costs a few digits at most.
struct log_density_point {
  double value = 0, slope = 0;
};

log_density_point alternate_log_density(const double h, const double x) {
  const double q = std::exp(-4 / x);
  double e = std::exp(-2 * (h + 1) / x);
  double term = 1, s = 0, d = 0;
  for (int n = 0; n < 100000; ++n) {
    const double k = 2.0 * n + h;
    const double signed_term = n % 2 == 0 ? term : -term;
    s += signed_term;
    d += signed_term * k * k;
    const double r = (n + h) / (n + 1) * (k + 2) / k * e;
    e *= q;
    term *= r;
    if (r <= 1 && term * (k + 2) * (k + 2) <= 1e-17 * std::fabs(d) && term <= 1e-17 * s) break;
  }
  log_density_point p;
  p.value = log_a0_constant(h) - 1.5 * std::log(x) - h * h / (2 * x) + std::log(s);
  p.slope = -1.5 / x + d / (2 * x * x * s);
  return p;
}

/// Exact J*(h, z), 1 <= h < 13 and z up to `grid_sampler::z_max`, by
/// accept-reject from tangents of log f, f the density of J*(h). f is
/// log-concave (a sum of scaled Gamma(h) variables, h >= 1), so on each piece
/// of a grid the exponential of a tangent of log f lies above f; tilting
/// multiplies f and every piece by e^(-z^2 x/2), which keeps the pieces
/// exponential and cancels in the acceptance ratio. The grid and its tangents
/// depend on h alone: built once per shape, they serve every predictor. A
/// first piece from 0 takes its tangent at its upper end (the larger of 4
/// standard deviations below the mean of J*(h, z_max) and a quarter of that
/// mean), and the tail from 4 standard deviations above the mean at z = 0 at
/// its lower end; the pieces between have widths of 1, 2, 4 or 8 steps, so
/// the tilt at every break follows from two exponentials per draw. The series decides each proposal as in the
/// other samplers; the tangents are raised by 1e-9 in the log against the
/// rounding of their series, which keeps the envelope above f.
class grid_sampler {
 public:
  static constexpr double z_max = 2;
  static constexpr int max_pieces = 24;

  /// An empty grid, of no shape.
  grid_sampler() = default;
  explicit grid_sampler(const double h) : h_(h), log_a0_const_(log_a0_constant(h)) {
    const double th = std::tanh(z_max);
    const double mean_z = h * th / z_max;
    const double sd_z = std::sqrt(h * (th - z_max * (1 - th * th)) / (z_max * z_max * z_max));
    const double sd_0 = std::sqrt(2 * h / 3);
    lo_ = std::max(mean_z - 4 * sd_z, mean_z / 4);
    step_ = 0.6 * sd_z;
    const double hi = h + 4 * sd_0;
    n_ = 0;
    add_piece(0, lo_, lo_, 0);
    double left = lo_;
    while (left < hi && n_ < max_pieces - 1) {
      // Widths up to 1.4 / sqrt of the curvature of log f, which falls with
      // x: about h^2/x^3 on the left (the first term), (h - 1)/x^2 on the
      // right (the first gamma term), so that the tangent at the middle
      // stays within about 30% of f across the piece (1.02 to 1.06 attempts
      // per draw over the grid's shapes and predictors).
      const double curvature = std::max(h * h / (left * left * left), (h - 1) / (left * left));
      const double widest = 1.4 / std::sqrt(curvature);
      int steps = 1;
      while (steps < 8 && 2 * steps * step_ <= widest) steps *= 2;
      const double width = steps * step_;
      add_piece(left, width, left + width / 2, steps);
      left += width;
    }
    add_piece(left, std::numeric_limits<double>::infinity(), left, 0);
    if (!(pieces_[n_ - 1].slope < 0))
      throw error_debug("Polya-Gamma grid draw: the tail's tangent does not fall.");
    // Heights against the highest left end, so that none overflows.
    double top = pieces_[0].log_height;
    for (int k = 1; k < n_; ++k) top = std::max(top, pieces_[k].log_height);
    for (int k = 0; k < n_; ++k) pieces_[k].height = std::exp(pieces_[k].log_height - top);
  }

  double shape() const { return h_; }

  /// One draw of J*(h, z)/4 = PG(h, 2z), z >= 0.
  double draw(Random& rng, const double z) const {
    const double c = z * z / 2;
    // Tilted masses, with the tilt e^(-c x) at each piece's left end.
    double total = 0;
    double cumulative[max_pieces], sigma[max_pieces], em1[max_pieces];
    const double at_lo = std::exp(-c * lo_), q1 = std::exp(-c * step_);
    const double q2 = q1 * q1, q4 = q2 * q2, q8 = q4 * q4;
    double tilt = 1;
    for (int k = 0; k < n_; ++k) {
      const piece& p = pieces_[k];
      const double s = p.slope - c;
      sigma[k] = s;
      double mass = 0;
      if (k == n_ - 1) {
        em1[k] = -1;
        mass = p.height * tilt / -s;
      } else {
        // The tilt across the piece: e^(-c lo) for the first, q1^steps after.
        const double across = p.steps == 0   ? at_lo
                              : p.steps == 1 ? q1
                              : p.steps == 2 ? q2
                              : p.steps == 4 ? q4
                                             : q8;
        const double a = s * p.width;
        // Near a = 0 the series of (e^a - 1)/a, as the difference cancels.
        if (std::fabs(a) < 1e-5) {
          const double phi = 1 + a * (0.5 + a / 6);
          em1[k] = a * phi;
          mass = p.height * tilt * p.width * phi;
        } else {
          em1[k] = p.exp_slope_width * across - 1;
          mass = p.height * tilt * em1[k] / s;
        }
        tilt = p.steps == 0 ? at_lo : tilt * across;
      }
      total += mass;
      cumulative[k] = total;
    }

    const std::uint32_t limit = Random::pg_max_niter;
    for (std::uint32_t attempt = 0; attempt < limit; ++attempt) {
      const double u1 = rng.runif() * total;
      int k = 0;
      while (k < n_ - 1 && cumulative[k] <= u1) ++k;
      const piece& p = pieces_[k];
      const double u2 = rng.runif();
      const double x = sigma[k] == 0 ? p.left + u2 * p.width
                                     : p.left + std::log1p(u2 * em1[k]) / sigma[k];
      const double u3 = rng.runif();
      if (!(x > 0) || !std::isfinite(x)) continue;
      // The untilted envelope over a_0(x) = e^(log_a0_const) x^(-3/2) e^(-h^2/(2x)).
      const double v = u3 * std::exp(p.log_height + p.slope * (x - p.left) - log_a0_const_ +
                                     h_ * h_ / (2 * x)) *
                       x * std::sqrt(x);
      if (alternate_accepted(h_, x, v, limit)) return x * 0.25;
    }
    throw undrawn();
  }

 private:
  struct piece {
    double left = 0, width = 0;
    int steps = 0;  // 0 for the first piece (from 0 to lo) and the tail
    double slope = 0, log_height = 0;  // the tangent at the left end, untilted
    double height = 0;                 // e^(log_height), scaled
    double exp_slope_width = 0;        // e^(slope width)
  };

  void add_piece(const double left, const double width, const double at, const int steps) {
    const log_density_point t = alternate_log_density(h_, at);
    piece& p = pieces_[n_++];
    p.left = left;
    p.width = width;
    p.steps = steps;
    p.slope = t.slope;
    p.log_height = t.value + 1e-9 + t.slope * (left - at);
    p.exp_slope_width = std::isfinite(width) ? std::exp(t.slope * width) : 0;
  }

  double h_ = 0, log_a0_const_ = 0;
  double lo_ = 0, step_ = 0;
  piece pieces_[max_pieces];
  int n_ = 0;
};

/// The tilted family of J*(1, z) in terms of u = 2s - z^2, s the argument of
/// its cumulant function K(s) = log cosh z - log cos sqrt(u) (log cosh
/// sqrt(-u) for u < 0): the mean m(u) = K'(s) = tan(r)/r (tanh(r)/r), the
/// variance V(u) = K''(s) = m^2 + (1 - m)/u and L(u) = K(s) - log cosh z.
/// Near u = 0 their Taylor series, which avoid the cancellation in V.
struct tilted_point {
  double u, m, v, l;
};

tilted_point tilted_at(const double u) {
  tilted_point p{u, 0, 0, 0};
  if (std::fabs(u) < 1e-4) {
    p.m = 1 + u * (1.0 / 3 + u * (2.0 / 15 + u * 17.0 / 315));
    p.v = 2.0 / 3 + u * (8.0 / 15 + u * 34.0 / 105);
    p.l = u * (0.5 + u * (1.0 / 12 + u / 45));
    return p;
  }
  if (u > 0) {
    const double r = std::sqrt(u);
    p.m = std::tan(r) / r;
    p.l = -std::log(std::cos(r));
  } else {
    const double r = std::sqrt(-u);
    p.m = std::tanh(r) / r;
    p.l = -(r + std::log1p(std::exp(-2 * r)) - ln_2);
  }
  p.v = p.m * p.m + (1 - p.m) / u;
  return p;
}

/// The u in (lo, hi) at which the mean is m, from the point `from`:
/// Newton's method on the increasing, convex m(u), kept inside the bracket,
/// which bisection takes over where a step leaves it.
tilted_point tilted_for_mean(const double m, double lo, double hi, tilted_point p) {
  for (int i = 0; i < 200 && p.m != m; ++i) {
    if (p.m > m) hi = p.u; else lo = p.u;
    double next = p.u - 2 * (p.m - m) / p.v;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - p.u) <= 1e-14 * (1 + std::fabs(p.u));
    p = tilted_at(next);
    if (done) break;
  }
  return p;
}

/// Saddle-point approximation of J*(h, z) in terms of the mean m = J*/h:
/// f(m) proportional to V(m)^(-1/2) exp(h (L(u) - s m)), s = (u + z^2)/2.
/// log f is concave in m, hf(m) = h(L - s m) has slope -h s, and V rises
/// with m, so on each piece [a, b) of a grid around the mean the tangent of
/// the exponent at one end times V(a)^(-1/2) bounds f: exact accept-reject
/// from these exponential pieces. Below the grid's first point, where the
/// exponent is 50 below its peak (the mass left out is under 1e-15), nothing
/// is drawn.
class saddle_point_sampler {
 public:
  saddle_point_sampler(const double h, const double z) : h_(h), z2_(z * z) {
    const tilted_point centre = tilted_at(-z2_);  // s = 0: the mean of J*(1, z)
    const double mean = centre.m;
    const double sd = std::sqrt(centre.v / h);
    const double peak = exponent(centre);

    // The grid, in u (no equation to solve): about -4 to 4 standard
    // deviations by m'(u) = V/2, whose rise makes the upper points wider,
    // and a lowest point moved down until the exponent is 50 below its peak.
    constexpr double quarter_pi2 = quarter_pi2_;  // pi^2/4, where m(u) is infinite
    const double step = 2 * sd / centre.v;
    double down = 2 * step;
    tilted_point p = tilted_at(centre.u - down);
    while (exponent(p) - peak > -50) {
      down *= 2;
      p = tilted_at(centre.u - down);
    }
    points_[0] = p;
    n_ = 1;
    for (const double k : {-2.0, -1.0, 0.0, 1.0, 2.0, 4.0}) {
      if (k == 0) {
        points_[n_++] = centre;
        continue;
      }
      double u = centre.u + k * step;
      const double previous = points_[n_ - 1].u;
      if (u >= quarter_pi2) u = 0.5 * (previous + quarter_pi2);
      if (u > previous) points_[n_++] = tilted_at(u);
    }
    // Piece i covers [points_[i], points_[i + 1]) (the last one to infinity)
    // with the tangent at its right end left of the mean, at its left end
    // from the mean on.
    double total = 0;
    for (int i = 0; i < n_; ++i) {
      const bool last = i == n_ - 1;
      const tilted_point& a = points_[i];
      const tilted_point& c = !last && a.m < mean ? points_[i + 1] : a;
      piece& q = pieces_[i];
      q.a = a.m;
      q.b = last ? std::numeric_limits<double>::infinity() : points_[i + 1].m;
      q.slope = -h * slope_s(c);
      // log of the envelope at a: the tangent through c, times V(a)^(-1/2).
      q.log_at_a = exponent(c) + q.slope * (a.m - c.m) - 0.5 * std::log(a.v) - peak;
      // Mass of exp(log_at_a + slope (m - a)) over the piece, from its
      // higher end.
      const double width = q.b - q.a, k = std::fabs(q.slope);
      const double log_top = q.slope > 0 ? q.log_at_a + q.slope * width : q.log_at_a;
      q.fraction = k == 0 ? 1 : -std::expm1(-k * width);  // 1 on the last piece
      total += std::exp(log_top) * (k == 0 ? width : q.fraction / k);
      q.cumulative = total;
    }
    peak_ = peak;
  }

  double draw(Random& rng) const {
    const std::uint32_t limit = Random::pg_max_niter;
    const double total = pieces_[n_ - 1].cumulative;
    for (std::uint32_t attempt = 0; attempt < limit; ++attempt) {
      const double u1 = rng.runif() * total;
      int i = 0;
      while (i < n_ - 1 && pieces_[i].cumulative <= u1) ++i;
      const piece& q = pieces_[i];
      // The distance from the piece's higher end by inversion.
      const double u2 = rng.runif();
      double m = q.a + u2 * (q.b - q.a);
      if (q.slope != 0) {
        const double w = -std::log1p(-u2 * q.fraction) / std::fabs(q.slope);
        m = q.slope > 0 ? q.b - w : q.a + w;
      }
      if (!(m >= q.a && m < q.b)) continue;
      const double u3 = rng.runif();
      const double hi = i + 1 < n_ ? points_[i + 1].u : quarter_pi2_;
      const tilted_point p =
          tilted_for_mean(m, points_[i].u, hi, i + 1 < n_ ? points_[i + 1] : points_[i]);
      const double log_f = exponent(p) - 0.5 * std::log(p.v) - peak_;
      const double log_envelope = q.log_at_a + q.slope * (m - q.a);
      if (std::log(u3) <= log_f - log_envelope) return h_ * m * 0.25;
    }
    throw undrawn();
  }

 private:
  struct piece {
    double a = 0, b = 0, slope = 0, log_at_a = 0, fraction = 1, cumulative = 0;
  };

  double slope_s(const tilted_point& p) const { return (p.u + z2_) / 2; }
  double exponent(const tilted_point& p) const { return h_ * (p.l - slope_s(p) * p.m); }

  static constexpr double quarter_pi2_ = 2.4674011002723395;
  double h_, z2_;
  double peak_ = 0;
  tilted_point points_[7];
  piece pieces_[7];
  int n_ = 0;
};

void draw_in_place(Random& rng, double* values, const arma::uword n) {
  for (arma::uword i = 0; i < n; ++i) values[i] = draw_polya_gamma(rng, values[i]);
}

}  // namespace

/// PG(1, x) draws at one x: the envelope's constants once, then any number of
/// draws, each as `draw_polya_gamma(rng, x)` gives it.
class one_sampler {
 public:
  explicit one_sampler(const double x) {
    const double z = std::fabs(x) * 0.5;
    K_ = z * z / 2 + c1;
    mu_ = 1 / z;  // infinite at x = 0, which rtignorm takes

    // Mass of the left piece over the right, K e^(Kt) (4/pi) (Phi(c2 (zt - 1))
    // e^-z + Phi(-c2 (zt + 1)) e^z), without logarithms: a second probability
    // of 0 (z above about 9) adds 0 even where its exponential overflows.
    const double Kt = K_ * t;
    const double phi1 = 0.5 * (1 + std::erf((z * t - 1) * c2 / c3));
    const double phi2 = 0.5 * (1 + std::erf(-(z * t + 1) * c2 / c3));
    const double p_over_q =
        c5 * K_ * (phi1 * std::exp(Kt - z) + (phi2 == 0 ? 0 : phi2 * std::exp(Kt + z)));
    ratio_ = 1 / (1 + p_over_q);
  }

  double draw(Random& rng) const {
    const std::uint32_t limit = Random::pg_max_niter;
    for (std::uint32_t attempt = 0; attempt < limit; ++attempt) {
      const double u1 = rng.runif();
      const double u2 = rng.runif();
      double proposal = 0;
      if (ratio_ <= u1) {
        try {
          proposal = rng.rtignorm(mu_, t);
        } catch (const error_debug&) {
          throw undrawn();
        }
      } else {
        const double u3 = rng.runif();
        proposal = t + (-std::log(1 - u3)) / K_;
      }
      if (accepted(proposal, u2, limit)) return proposal * 0.25;
    }
    throw undrawn();
  }

  /// `start` plus `n` draws, added one after another.
  double sum(Random& rng, const int n, const double start = 0) const {
    double total = start;
    for (int k = 0; k < n; ++k) total += draw(rng);
    return total;
  }

 private:
  double K_ = 0, mu_ = 0, ratio_ = 0;
};

namespace {

/// PG(b, x) beyond the grid's predictors: an alternate draw of shape b, or
/// one below 6 with PG(1, x) draws adding the whole part above 5, as its
/// attempts grow as (4/pi)^h, each near the cost of a PG(1) draw.
double alternate_draw(Random& rng, const double b, const double x) {
  const int ones = std::max(0, static_cast<int>(std::floor(b)) - alternate_whole_below);
  const double first = alternate_sampler(b - ones, std::fabs(x) * 0.5).draw(rng);
  return ones > 0 ? one_sampler(x).sum(rng, ones, first) : first;
}

}  // namespace

double draw_polya_gamma(Random& rng, const double x) {
  // A non-finite predictor would run every attempt's whole series in vain.
  if (!std::isfinite(x)) throw undrawn();
  return one_sampler(x).draw(rng);
}

polya_gamma_method polya_gamma_method_for(const double b) {
  if (b < 1) return polya_gamma_method::series;
  if (b >= saddle_point_from) return polya_gamma_method::saddle_point;
  return b == std::floor(b) ? polya_gamma_method::sum_of_ones : polya_gamma_method::alternate;
}

double draw_polya_gamma(Random& rng, const double b, const double x) {
  if (!(b > 0) || !std::isfinite(b))
    throw error_debug("Polya-Gamma draw with a shape that is not positive.");
  if (!std::isfinite(x)) throw undrawn();
  switch (polya_gamma_method_for(b)) {
    case polya_gamma_method::series:
      return series_draw(rng, b, x);
    case polya_gamma_method::sum_of_ones:
      return one_sampler(x).sum(rng, static_cast<int>(b));
    case polya_gamma_method::alternate:
      if (std::fabs(x) * 0.5 <= grid_sampler::z_max)
        return grid_sampler(b).draw(rng, std::fabs(x) * 0.5);
      return alternate_draw(rng, b, x);
    case polya_gamma_method::saddle_point:
      return saddle_point_sampler(b, std::fabs(x) * 0.5).draw(rng);
  }
  throw error_debug("Polya-Gamma draw: unknown method.");
}

void draw_polya_gamma(Random& rng, const arma::vec& b, arma::vec& values) {
  if (b.n_elem != values.n_elem)
    throw error_debug("Polya-Gamma draw: one shape per unit is needed.");
  // The grids of the shapes met last, per thread: shapes repeat across units
  // (a count plus one size) and across sweeps while the size stays.
  constexpr int kept = 16;
  thread_local grid_sampler grids[kept];
  thread_local int next = 0, last = 0;
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    const double x = values[i];
    if (std::isfinite(x) && std::fabs(x) * 0.5 <= grid_sampler::z_max && b[i] > 1 &&
        polya_gamma_method_for(b[i]) == polya_gamma_method::alternate) {
      if (grids[last].shape() != b[i]) {
        int k = 0;
        while (k < kept && grids[k].shape() != b[i]) ++k;
        if (k == kept) {
          k = next;
          grids[k] = grid_sampler(b[i]);
          next = (next + 1) % kept;
        }
        last = k;
      }
      const grid_sampler* grid = &grids[last];
      values[i] = grid->draw(rng, std::fabs(x) * 0.5);
    } else {
      values[i] = draw_polya_gamma(rng, b[i], x);
    }
  }
}

void draw_polya_gamma(Random& rng, arma::vec& values) {
  draw_in_place(rng, values.memptr(), values.n_elem);
}

void draw_polya_gamma(Random& rng, arma::subview_col<double> values) {
  draw_in_place(rng, values.colptr(0), values.n_elem);
}

}  // namespace sem
}  // namespace velto
