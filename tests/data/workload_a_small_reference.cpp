// Posterior means and standard deviations of the random-intercept model on
// workload_a_small.dat, by quadrature of the exact marginal posterior of the
// two variances; prints the table of workload_a_small.txt. Not part of the
// build; needs only Armadillo:
//   c++ -O2 -std=c++17 workload_a_small_reference.cpp -o reference -larmadillo
//   ./reference workload_a_small.dat
//
// Model: y_ij = b0 + b1 x1_ij + b2 x2_ij + u_j + e_ij, u_j ~ N(0, tau^2),
// e_ij ~ N(0, sigma^2), flat priors on b, sigma^2 and tau^2. Missing y are
// missing at random, so the posterior is that of the observed rows alone.
// Per cluster V_j^-1 = (I - c_j J) / sigma^2 with c_j = tau^2 / (sigma^2 +
// n_j tau^2); b and u are integrated out in closed form, the variances on a
// grid of their logarithms (with the Jacobian sigma^2 tau^2), refined around
// the mass of a first, coarse grid.
#include <armadillo>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct sums {
  std::vector<arma::mat> XtX;
  std::vector<arma::vec> s, Xty;
  arma::vec t, yty, size;
};

struct grid_result {
  arma::vec beta_mean, beta_sd;
  double s_mean = 0, s_sd = 0, t_mean = 0, t_sd = 0;
};

grid_result integrate(const sums& c, const double& s_lo, const double& s_hi, const double& t_lo,
                      const double& t_hi, const int& grid) {
  const arma::uword p = c.XtX[0].n_rows;
  const arma::uword J = c.t.n_elem;
  const arma::vec ls = arma::linspace(std::log(s_lo), std::log(s_hi), grid);
  const arma::vec lt = arma::linspace(std::log(t_lo), std::log(t_hi), grid);
  arma::mat logw(grid, grid);
  std::vector<arma::vec> b(grid * grid), bvar(grid * grid);
  for (int a = 0; a < grid; ++a) {
    for (int k = 0; k < grid; ++k) {
      const double s2 = std::exp(ls[a]), t2 = std::exp(lt[k]);
      arma::mat A(p, p, arma::fill::zeros);
      arma::vec g(p, arma::fill::zeros);
      double q = 0.0, logdet = 0.0;
      for (arma::uword j = 0; j < J; ++j) {
        const double f = t2 / (s2 + c.size[j] * t2);
        A += (c.XtX[j] - f * c.s[j] * c.s[j].t()) / s2;
        g += (c.Xty[j] - f * c.s[j] * c.t[j]) / s2;
        q += (c.yty[j] - f * c.t[j] * c.t[j]) / s2;
        logdet += (c.size[j] - 1.0) * std::log(s2) + std::log(s2 + c.size[j] * t2);
      }
      const arma::mat Ainv = arma::inv_sympd(A);
      const arma::vec bhat = Ainv * g;
      double logdetA, sign;
      arma::log_det(logdetA, sign, A);
      logw(a, k) = std::log(s2) + std::log(t2) - 0.5 * logdet - 0.5 * logdetA -
                   0.5 * (q - arma::dot(g, bhat));
      b[a * grid + k] = bhat;
      bvar[a * grid + k] = Ainv.diag();
    }
  }
  const arma::mat w = arma::exp(logw - logw.max()) / arma::accu(arma::exp(logw - logw.max()));
  grid_result r;
  arma::vec m1(p, arma::fill::zeros), m2(p, arma::fill::zeros);
  double s1 = 0, s2m = 0, t1 = 0, t2m = 0;
  for (int a = 0; a < grid; ++a) {
    for (int k = 0; k < grid; ++k) {
      const double wt = w(a, k), s2 = std::exp(ls[a]), t2 = std::exp(lt[k]);
      m1 += wt * b[a * grid + k];
      m2 += wt * (bvar[a * grid + k] + arma::square(b[a * grid + k]));
      s1 += wt * s2;
      s2m += wt * s2 * s2;
      t1 += wt * t2;
      t2m += wt * t2 * t2;
    }
  }
  r.beta_mean = m1;
  r.beta_sd = arma::sqrt(m2 - arma::square(m1));
  r.s_mean = s1;
  r.s_sd = std::sqrt(s2m - s1 * s1);
  r.t_mean = t1;
  r.t_sd = std::sqrt(t2m - t1 * t1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  arma::mat raw;
  if (argc < 2 || !raw.load(argv[1], arma::raw_ascii) || raw.n_cols != 4) {
    std::fprintf(stderr, "usage: reference workload_a_small.dat\n");
    return 1;
  }
  // Columns: cluster (1 ... J), y (-99 missing), x1, x2.
  const arma::uword J = static_cast<arma::uword>(raw.col(0).max());
  const arma::uword p = 3;
  sums c;
  c.XtX.assign(J, arma::zeros(p, p));
  c.s.assign(J, arma::zeros(p));
  c.Xty.assign(J, arma::zeros(p));
  c.t.zeros(J);
  c.yty.zeros(J);
  c.size.zeros(J);
  for (arma::uword i = 0; i < raw.n_rows; ++i) {
    if (raw(i, 1) == -99.0) continue;
    const arma::uword j = static_cast<arma::uword>(raw(i, 0)) - 1;
    const arma::vec x = {1.0, raw(i, 2), raw(i, 3)};
    const double y = raw(i, 1);
    c.XtX[j] += x * x.t();
    c.s[j] += x;
    c.Xty[j] += x * y;
    c.t[j] += y;
    c.yty[j] += y * y;
    c.size[j] += 1.0;
  }
  const grid_result coarse = integrate(c, 0.05, 20.0, 0.001, 20.0, 200);
  const double k = 10.0;
  const grid_result fine =
      integrate(c, std::max(coarse.s_mean - k * coarse.s_sd, 0.25 * coarse.s_mean),
                coarse.s_mean + k * coarse.s_sd,
                std::max(coarse.t_mean - k * coarse.t_sd, 0.02 * coarse.t_mean),
                coarse.t_mean + k * coarse.t_sd, 600);
  const char* names[3] = {"intercept", "x1", "x2"};
  std::printf("parameter mean sd\n");
  for (arma::uword a = 0; a < p; ++a)
    std::printf("%s %.6f %.6f\n", names[a], fine.beta_mean[a], fine.beta_sd[a]);
  std::printf("residual_variance %.6f %.6f\n", fine.s_mean, fine.s_sd);
  std::printf("intercept_variance %.6f %.6f\n", fine.t_mean, fine.t_sd);
  return 0;
}
