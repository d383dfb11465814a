// Writes the three-level fixture three_level.dat and prints the table of
// three_level.txt: posterior means and standard deviations, with their Monte
// Carlo errors, of the two imputation models below. Not part of the build;
// needs only Armadillo:
//   c++ -O2 -std=c++17 three_level_reference.cpp -o reference -larmadillo
//   ./reference three_level.dat [iterations = 2000000]
//
// Fixture (seed 6103, the draws of bench/fixture_draws.hpp, so the file is
// the same on every platform): 100 level-3 clusters k of 5 level-2 units j of
// 5 records i; columns id2, id3, y, x, w, t, ymis, wmis (no header).
//   t_k  ~ N(0, 1)                                           (level 3)
//   w_j  = 0.5 + 0.6 t_k + c_k + d_j, c ~ N(0, 0.36), d ~ N(0, 1)  (level 2)
//   x_i  = g_j + N(0, 1), g ~ N(0, 0.25)
//   y_i  = 1 + 0.5 x + 0.4 w + 0.3 t + a_j + b_k + e, a ~ N(0, 0.5),
//          b ~ N(0, 0.4), e ~ N(0, 1)
//   ymis = 1 with probability 1 / (1 + exp(1.5 - 0.5 x)) (missing at random
//          given x); wmis = 1 for every record of a unit, with probability
//          1 / (1 + exp(1.4 - 0.5 t)) per unit.
// Case "y": y missing where ymis, everything else complete. Case "w": w
// missing where wmis, everything else complete.
//
// Models (those of the imputation engine under its default priors):
//   y: y_i = X_i beta + u_j + v_k + e_i over the records, X = (1, x, w, t);
//   w: w_j = X_j beta + v_k + e_j over the level-2 units, X = (1, mean of y
//      in j, mean of x in j, t), the level-1 columns entering the level-2
//      model as their unit means.
// Priors: flat on beta and flat on every variance (the engine's prior 2 for
// the residual and the random intercepts: gamma shapes (N - 2) / 2 on the
// precisions). The missing values are missing at random and enter no other
// model, so the posterior of the parameters is that of the observed rows.
//
// Sampler: plain Gibbs on the observed rows alone (no data augmentation):
// beta, the intercepts of the nearest level one cluster at a time, then those
// of the level above, then the precisions from their gamma full
// conditionals; the imputation of one missing row drawn from its predictive
// at every iteration. 20,000 iterations of burn-in, then `iterations` kept;
// Monte Carlo errors by batch means over 200 batches, that of each SD by the
// delta method from the error of the mean of the squared deviations.
#include <armadillo>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../bench/fixture_draws.hpp"
#include "reference_table.hpp"

namespace {

constexpr int K3 = 100, J2 = 5, I1 = 5;

void write_fixture(const char* path) {
  fixture::draws g(6103);
  std::FILE* out = std::fopen(path, "w");
  for (int k = 0; k < K3; ++k) {
    const double t = g.normal();
    const double c = 0.6 * g.normal();
    const double b = std::sqrt(0.4) * g.normal();
    for (int j = 0; j < J2; ++j) {
      const double w = 0.5 + 0.6 * t + c + g.normal();
      const double gx = 0.5 * g.normal();
      const double a = std::sqrt(0.5) * g.normal();
      const int wmis = g.uniform() < 1.0 / (1.0 + std::exp(1.4 - 0.5 * t)) ? 1 : 0;
      for (int i = 0; i < I1; ++i) {
        const double x = gx + g.normal();
        const double y = 1.0 + 0.5 * x + 0.4 * w + 0.3 * t + a + b + g.normal();
        const int ymis = g.uniform() < 1.0 / (1.0 + std::exp(1.5 - 0.5 * x)) ? 1 : 0;
        std::fprintf(out, "%d %d %.6f %.6f %.6f %.6f %d %d\n", k * J2 + j + 1, k + 1, y, x, w, t,
                     ymis, wmis);
      }
    }
  }
  std::fclose(out);
}

/// A normal model with random intercepts at one or two levels above its rows.
struct problem {
  arma::vec y;                // NaN where missing
  arma::mat X;                // rows x p
  std::vector<int> near;      // row -> cluster of the nearest level above
  std::vector<int> far;       // row -> cluster of the next level (empty: none)
  int nNear = 0, nFar = 0;
  int target = 0;             // the missing row whose imputation is reported
};

struct draws {
  arma::mat params;  // near variance, [far variance,] residual variance, beta..., imputation
};

double gamma_draw(std::mt19937_64& e, const double shape, const double rate) {
  return std::gamma_distribution<double>(shape, 1.0 / rate)(e);
}

draws gibbs(const problem& m, const std::size_t burn, const std::size_t kept,
            std::mt19937_64& engine) {
  std::normal_distribution<double> z;
  const bool two = !m.far.empty();
  const arma::uvec seen = arma::find_finite(m.y);
  const arma::uword n = seen.n_elem, p = m.X.n_cols;
  const arma::mat Xo = m.X.rows(seen);
  const arma::vec yo = m.y.elem(seen);
  const arma::mat XtXi = arma::inv_sympd(Xo.t() * Xo);
  const arma::mat L = arma::chol(XtXi, "lower");
  const arma::mat H = XtXi * Xo.t();
  std::vector<int> nearOf(n), farOf(n);
  std::vector<double> nearCount(m.nNear, 0.0), farCount(m.nFar, 0.0);
  for (arma::uword r = 0; r < n; ++r) {
    nearOf[r] = m.near[seen[r]];
    nearCount[nearOf[r]] += 1;
    if (two) {
      farOf[r] = m.far[seen[r]];
      farCount[farOf[r]] += 1;
    }
  }
  arma::vec beta(p, arma::fill::zeros), u(m.nNear, arma::fill::zeros), v(m.nFar, arma::fill::zeros);
  double s2 = 1.0, tauNear = 0.5, tauFar = 0.5;  // variances
  arma::vec e(n), fit(n), zb(p);
  std::vector<double> sum;
  draws out;
  out.params.set_size(kept, (two ? 3 : 2) + p + 1);
  for (std::size_t t = 0; t < burn + kept; ++t) {
    for (arma::uword r = 0; r < n; ++r) e[r] = yo[r] - u[nearOf[r]] - (two ? v[farOf[r]] : 0.0);
    for (arma::uword j = 0; j < p; ++j) zb[j] = z(engine);
    beta = H * e + std::sqrt(s2) * (L * zb);
    fit = Xo * beta;

    sum.assign(m.nNear, 0.0);
    for (arma::uword r = 0; r < n; ++r) sum[nearOf[r]] += yo[r] - fit[r] - (two ? v[farOf[r]] : 0.0);
    for (int j = 0; j < m.nNear; ++j) {
      const double P = 1.0 / (nearCount[j] / s2 + 1.0 / tauNear);
      u[j] = P * sum[j] / s2 + std::sqrt(P) * z(engine);
    }
    if (two) {
      sum.assign(m.nFar, 0.0);
      for (arma::uword r = 0; r < n; ++r) sum[farOf[r]] += yo[r] - fit[r] - u[nearOf[r]];
      for (int k = 0; k < m.nFar; ++k) {
        const double P = 1.0 / (farCount[k] / s2 + 1.0 / tauFar);
        v[k] = P * sum[k] / s2 + std::sqrt(P) * z(engine);
      }
    }

    double SS = 0.0;
    for (arma::uword r = 0; r < n; ++r) {
      const double d = yo[r] - fit[r] - u[nearOf[r]] - (two ? v[farOf[r]] : 0.0);
      SS += d * d;
    }
    s2 = 1.0 / gamma_draw(engine, (static_cast<double>(n) - 2.0) / 2.0, SS / 2.0);
    tauNear = 1.0 / gamma_draw(engine, (m.nNear - 2.0) / 2.0, arma::dot(u, u) / 2.0);
    if (two) tauFar = 1.0 / gamma_draw(engine, (m.nFar - 2.0) / 2.0, arma::dot(v, v) / 2.0);

    if (t < burn) continue;
    const arma::uword row = t - burn;
    arma::uword c = 0;
    out.params(row, c++) = tauNear;
    if (two) out.params(row, c++) = tauFar;
    out.params(row, c++) = s2;
    for (arma::uword j = 0; j < p; ++j) out.params(row, c++) = beta[j];
    const int r0 = m.target;
    out.params(row, c) = arma::dot(m.X.row(r0), beta) + u[m.near[r0]] +
                         (two ? v[m.far[r0]] : 0.0) + std::sqrt(s2) * z(engine);
  }
  return out;
}

void report(const std::string& prefix, const std::vector<std::string>& names, const draws& d) {
  for (std::size_t j = 0; j < names.size(); ++j) print_row((prefix + "." + names[j]).c_str(), d.params.col(j));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reference three_level.dat [iterations]\n");
    return 1;
  }
  write_fixture(argv[1]);
  arma::mat d;
  d.load(argv[1], arma::raw_ascii);
  const std::size_t iterations = argc > 2 ? std::stoul(argv[2]) : 2000000;
  const arma::uword N = d.n_rows;

  // Case y: the records.
  problem py;
  py.y = d.col(2);
  py.X = arma::join_rows(arma::ones(N), d.cols(3, 5));
  for (arma::uword r = 0; r < N; ++r) {
    py.near.push_back(static_cast<int>(d(r, 0)) - 1);
    py.far.push_back(static_cast<int>(d(r, 1)) - 1);
    if (d(r, 6) == 1) py.y[r] = arma::datum::nan;
  }
  py.nNear = K3 * J2;
  py.nFar = K3;
  py.target = static_cast<int>(arma::uvec(arma::find(d.col(6) == 1, 1))[0]);

  // Case w: the level-2 units, the records' columns as unit means.
  problem pw;
  const arma::uword U = K3 * J2;
  pw.y.set_size(U);
  pw.X.set_size(U, 4);
  for (arma::uword j = 0; j < U; ++j) {
    const arma::mat rows = d.rows(j * I1, j * I1 + I1 - 1);
    pw.y[j] = rows(0, 7) == 1 ? arma::datum::nan : rows(0, 4);
    pw.X(j, 0) = 1.0;
    pw.X(j, 1) = arma::mean(rows.col(2));
    pw.X(j, 2) = arma::mean(rows.col(3));
    pw.X(j, 3) = rows(0, 5);
    pw.near.push_back(static_cast<int>(rows(0, 1)) - 1);
  }
  pw.nNear = K3;
  pw.target = static_cast<int>(arma::uvec(arma::find_nonfinite(pw.y))[0]);

  std::mt19937_64 engine(6161);
  const draws dy = gibbs(py, 20000, iterations, engine);
  const draws dw = gibbs(pw, 20000, iterations, engine);
  std::printf("# y: %u of %u records missing, reported imputation record %d (0-based)\n",
              static_cast<unsigned>(arma::accu(d.col(6))), static_cast<unsigned>(N), py.target);
  std::printf("# w: %u of %u units missing, reported imputation unit %d (0-based)\n",
              static_cast<unsigned>(U - arma::find_finite(pw.y).eval().n_elem),
              static_cast<unsigned>(U), pw.target);
  std::printf("# %zu iterations kept per case\n", iterations);
  std::printf("parameter mean sd mcse_mean mcse_sd\n");
  report("y", {"level2_variance", "level3_variance", "residual_variance", "intercept", "x", "w",
               "t", "imputation"},
         dy);
  report("w", {"level3_variance", "residual_variance", "intercept", "y_mean", "x_mean", "t",
               "imputation"},
         dw);
  return 0;
}
