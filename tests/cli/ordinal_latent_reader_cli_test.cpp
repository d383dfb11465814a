// An ordinal outcome of four categories whose latent response another model
// reads (`z ~ o.latent`), run as a user would on the Metropolis road and on
// the solver road, plain and with a model of the latent variance: every
// parameter's posterior mean agrees with an exact sampler written here
// within 4 combined Monte Carlo SEs. The threshold move must keep the joint
// posterior of the thresholds and the latent responses that z reads.
#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/special_functions/erf.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

/// o* = 0.3 + 0.8 x + e, e ~ N(0, exp(g w)), cut at `cuts` into categories
/// 1, 2, ..., every tenth o missing (0 here, -99 in the file);
/// z = 0.5 + 0.8 o* + N(0, 0.3), complete. Values kept as written.
struct records {
  std::vector<double> x, w, z;
  std::vector<int> o;
  std::string text;
};

records make_records(const int n, const std::vector<double>& cuts, const double g) {
  std::mt19937_64 bits(20261228);
  std::normal_distribution<double> normal(0.0, 1.0);
  records r;
  for (int i = 0; i < n; ++i) {
    const double x = normal(bits), w = normal(bits);
    const double latent = 0.3 + 0.8 * x + std::exp(0.5 * g * w) * normal(bits);
    const double z = 0.5 + 0.8 * latent + std::sqrt(0.3) * normal(bits);
    int o = 1;
    for (const double c : cuts) o += latent > c ? 1 : 0;
    if (i % 10 == 4) o = 0;
    char line[128];
    std::snprintf(line, sizeof line, "%.4f %.4f %.4f %d\n", x, w, z, o == 0 ? -99 : o);
    r.text += line;
    double xs, ws, zs;
    int os;
    std::sscanf(line, "%lf %lf %lf %d", &xs, &ws, &zs, &os);
    r.x.push_back(xs);
    r.w.push_back(ws);
    r.z.push_back(zs);
    r.o.push_back(o);
  }
  return r;
}

// ---- the exact reference sampler --------------------------------------------
// Each sweep: the thresholds by a random walk with every y* integrated out
// under its full conditional N(m_i, s_i^2) (own model and z's together, so
// the move is exact), the y* from that conditional (truncated to the
// category when o is observed), o's coefficients, z's coefficients and
// residual variance, and with a variance model its coefficient by a random walk.

double upper(const double& z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

/// log P(a < Z <= b), Z standard normal, from the tail the interval lies in.
double log_mass(const double& a, const double& b) {
  if (a > 0.0) return std::log(upper(a) - upper(b));
  if (b < 0.0) return std::log(upper(-b) - upper(-a));
  return std::log(1.0 - upper(b) - upper(-a));
}

/// Z standard normal truncated to (a, b), by inversion in the nearer tail.
double truncated(std::mt19937_64& bits, const double& a, const double& b) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool mirror = b <= 0.0;
  const double lo = mirror ? -b : a, hi = mirror ? -a : b;
  double z = 0.0;
  if (lo > 0.0) {
    const double qa = upper(lo), qb = upper(hi);
    z = std::sqrt(2.0) * boost::math::erfc_inv(2.0 * (qb + unit(bits) * (qa - qb)));
  } else {
    const double pa = upper(-lo), pb = upper(-hi);  // Phi(lo), Phi(hi)
    z = -std::sqrt(2.0) * boost::math::erfc_inv(2.0 * (pa + unit(bits) * (pb - pa)));
  }
  z = std::min(hi, std::max(lo, z));
  return mirror ? -z : z;
}

struct reference_draws {
  std::map<std::string, arma::vec> draws;
};

/// `prior_precision` of o's coefficients (1/5 for the plain model, 0 for the
/// location-scale one); `scale` adds log v_i = g w_i with a flat prior on g;
/// thresholds start at `cuts`, flat on 0 < t_1 < t_2 < ...
reference_draws reference(const records& r, const std::vector<double>& cuts,
                          const double& prior_precision, const bool& scale, const unsigned& burn,
                          const unsigned& iterations) {
  const arma::uword n = r.x.size();
  const int K = static_cast<int>(cuts.size()) + 1;  // categories
  std::mt19937_64 bits(777);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double b0 = 0.0, b1 = 0.0, c0 = 0.0, c1 = 0.0, s2 = 1.0, g = 0.0;
  std::vector<double> t = cuts, proposal = cuts;
  arma::vec ys(n), m(n), s(n), v(n, arma::fill::ones);
  for (arma::uword i = 0; i < n; ++i) ys[i] = r.o[i] == 0 ? 0.0 : r.o[i] - 1.5;
  double step = 0.05, g_step = 0.1;
  unsigned taken = 0, g_taken = 0;
  const auto bounds = [&](const int o, const std::vector<double>& cut, double& a, double& b) {
    a = o == 1 ? -INFINITY : cut[o - 2];
    b = o == K ? INFINITY : cut[o - 1];
  };
  const auto log_categories = [&](const std::vector<double>& cut) {
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i) {
      if (r.o[i] == 0) continue;
      double a, b;
      bounds(r.o[i], cut, a, b);
      sum += log_mass((a - m[i]) / s[i], (b - m[i]) / s[i]);
    }
    return sum;
  };
  std::vector<std::vector<double>> kept(5 + (K - 2) + (scale ? 1 : 0));
  for (unsigned it = 0; it < burn + iterations; ++it) {
    for (arma::uword i = 0; i < n; ++i) {
      v[i] = scale ? std::exp(g * r.w[i]) : 1.0;
      const double precision = 1.0 / v[i] + c1 * c1 / s2;
      m[i] = ((b0 + b1 * r.x[i]) / v[i] + c1 * (r.z[i] - c0) / s2) / precision;
      s[i] = 1.0 / std::sqrt(precision);
    }
    // The free thresholds, y* integrated out.
    if (K > 2) {
      bool ordered = true;
      for (int k = 1; k < K - 1; ++k) {
        proposal[k] = t[k] + step * normal(bits);
        ordered = ordered && proposal[k] > proposal[k - 1];
      }
      if (ordered && std::log(unit(bits)) <= log_categories(proposal) - log_categories(t)) {
        t = proposal;
        ++taken;
      }
    }
    // y* from its full conditional.
    for (arma::uword i = 0; i < n; ++i) {
      if (r.o[i] == 0) {
        ys[i] = m[i] + s[i] * normal(bits);
        continue;
      }
      double a, b;
      bounds(r.o[i], t, a, b);
      ys[i] = m[i] + s[i] * truncated(bits, (a - m[i]) / s[i], (b - m[i]) / s[i]);
    }
    // o's coefficients given y*, weights 1 / v_i.
    {
      arma::mat P(2, 2, arma::fill::zeros);
      arma::vec h(2, arma::fill::zeros);
      for (arma::uword i = 0; i < n; ++i) {
        const arma::vec xi = {1.0, r.x[i]};
        P += xi * xi.t() / v[i];
        h += xi * ys[i] / v[i];
      }
      P.diag() += prior_precision;
      const arma::mat V = arma::inv_sympd(P);
      const arma::vec beta = V * h + arma::chol(V, "lower") * arma::vec{normal(bits), normal(bits)};
      b0 = beta[0];
      b1 = beta[1];
    }
    // z's coefficients (flat) and residual variance (flat on the variance).
    {
      arma::mat P(2, 2, arma::fill::zeros);
      arma::vec h(2, arma::fill::zeros);
      for (arma::uword i = 0; i < n; ++i) {
        const arma::vec wi = {1.0, ys[i]};
        P += wi * wi.t();
        h += wi * r.z[i];
      }
      const arma::mat V = arma::inv_sympd(P);
      const arma::vec c =
          V * h + std::sqrt(s2) * arma::chol(V, "lower") * arma::vec{normal(bits), normal(bits)};
      c0 = c[0];
      c1 = c[1];
      double ss = 0.0;
      for (arma::uword i = 0; i < n; ++i) ss += std::pow(r.z[i] - c0 - c1 * ys[i], 2);
      std::gamma_distribution<double> gamma((n - 2.0) / 2.0, 2.0 / ss);
      s2 = 1.0 / gamma(bits);
    }
    // The log-variance coefficient given y*.
    if (scale) {
      const auto log_density = [&](const double& gg) {
        double sum = 0.0;
        for (arma::uword i = 0; i < n; ++i) {
          const double e = ys[i] - b0 - b1 * r.x[i];
          sum += -0.5 * gg * r.w[i] - 0.5 * e * e * std::exp(-gg * r.w[i]);
        }
        return sum;
      };
      const double proposed = g + g_step * normal(bits);
      if (std::log(unit(bits)) <= log_density(proposed) - log_density(g)) {
        g = proposed;
        ++g_taken;
      }
    }
    // Steps tuned in the burn-in only.
    if (it < burn && (it + 1) % 100 == 0) {
      step *= taken > 40 ? 1.3 : taken < 20 ? 0.7 : 1.0;
      g_step *= g_taken > 50 ? 1.3 : g_taken < 30 ? 0.7 : 1.0;
      taken = g_taken = 0;
    }
    if (it < burn) continue;
    std::size_t k = 0;
    for (const double value : {b0, b1, c0, c1, s2}) kept[k++].push_back(value);
    for (int j = 1; j < K - 1; ++j) kept[k++].push_back(t[j]);
    if (scale) kept[k++].push_back(g);
  }
  std::vector<std::string> names = {"o|Beta|Intercept", "o|Beta|x", "z|Beta|Intercept",
                                    "z|Beta|o.latent", "z|Variance|Residual Var."};
  for (int j = 1; j < K - 1; ++j) names.push_back("o|Threshold|Tau " + std::to_string(j + 1));
  if (scale) names.push_back("var(o)|Beta|w");
  reference_draws out;
  for (std::size_t j = 0; j < kept.size(); ++j)
    out.draws[names[j]] = arma::vec(kept[j]);
  return out;
}

struct reader_case {
  const char* name;
  std::vector<double> cuts;
  double g;            ///< the log variance's slope on w; 0 without a variance model
  const char* model;
};

void PrintTo(const reader_case& c, std::ostream* out) { *out << c.name; }

class OrdinalLatentReaderCliTest : public testing_support::ScriptTest,
                                   public testing::WithParamInterface<reader_case> {
 protected:
  /// The engine's draws of `model` over `r`, two chains; `debug` the
  /// script's DEBUG line, if any.
  std::map<std::string, arma::vec> run(const records& r, const std::string& model,
                                       const std::string& debug) {
    write(r.text, "d.dat");
    write("DATA: d.dat;\nVARIABLES: x w z o;\nMISSING: -99;\nORDINAL: o;\nFIXED: x w;\n"
          "MODEL: " + model + "\nSEED: 4242;\nCHAINS: 2;\nBURN: 3000;\nITERATIONS: 10000;\n"
          "SAVE: iterations = draws.csv; labelfile = labels.dat;\n" + debug,
          "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
    return testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  }
};

// 500 records. Without the mend the Metropolis road missed z's slope and
// residual variance by tens of SEs, and the solver road o's coefficients
// and upper threshold by 4 to 6; the binary outcome has no threshold move
// and was right.
TEST_P(OrdinalLatentReaderCliTest, BothRoadsFollowTheExactPosterior) {
  const reader_case& c = GetParam();
  const records r = make_records(500, c.cuts, c.g);
  const bool scale = c.g != 0.0;
  const reference_draws exact = reference(r, c.cuts, scale ? 0.0 : 1.0 / 5.0, scale, 2000, 30000);
  for (const char* debug : {"DEBUG: use_autosolver = false;\n", ""}) {
    SCOPED_TRACE(*debug != '\0' ? "Metropolis road" : "solver road");
    const std::map<std::string, arma::vec> engine = run(r, c.model, debug);
    for (const auto& [label, draws] : exact.draws) {
      SCOPED_TRACE(label);
      const auto column = engine.find(label);
      ASSERT_NE(column, engine.end());
      const mc_moments e = batch_moments(column->second, 2);
      const mc_moments x = batch_moments(draws, 1, 50);
      EXPECT_NEAR(e.mean.value, x.mean.value, 4.0 * std::hypot(e.mean.mcse, x.mean.mcse))
          << "engine " << e.mean.value << " +- " << e.mean.mcse << ", exact " << x.mean.value
          << " +- " << x.mean.mcse;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, OrdinalLatentReaderCliTest,
    testing::Values(reader_case{"four categories", {0.0, 0.7, 1.5}, 0.0, "o ~ x; z ~ o.latent;"},
                    reader_case{"location-scale", {0.0, 0.7, 1.5}, 0.6,
                                "o ~ x; var(o) ~ w; z ~ o.latent;"},
                    reader_case{"binary", {0.0}, 0.0, "o ~ x; z ~ o.latent;"}),
    [](const testing::TestParamInfo<reader_case>& info) {
      std::string name = info.param.name;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace velto
