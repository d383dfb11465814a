#ifndef VELTO_TESTS_DATA_REFERENCE_MODE_HPP
#define VELTO_TESTS_DATA_REFERENCE_MODE_HPP

// The posterior mode of the reference programs of this folder, by Newton
// steps on finite-difference derivatives of the log posterior, each step
// halved until the posterior rises. Not part of the build.
#include <armadillo>

/// The mode of `f` from `theta`; `H` receives the Hessian at the last point
/// of the search.
template <class F>
arma::vec newton_mode(const F& f, arma::vec theta, arma::mat& H) {
  const arma::uword d = theta.n_elem;
  H.set_size(d, d);
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double h = 1e-4;
    arma::vec g(d);
    for (arma::uword a = 0; a < d; ++a) {
      arma::vec up = theta, down = theta;
      up[a] += h;
      down[a] -= h;
      g[a] = (f(up) - f(down)) / (2 * h);
      for (arma::uword b = 0; b <= a; ++b) {
        arma::vec pp = theta, pm = theta, mp = theta, mm = theta;
        pp[a] += h; pp[b] += h;
        pm[a] += h; pm[b] -= h;
        mp[a] -= h; mp[b] += h;
        mm[a] -= h; mm[b] -= h;
        H(a, b) = H(b, a) = (f(pp) - f(pm) - f(mp) + f(mm)) / (4 * h * h);
      }
    }
    arma::vec step = -arma::solve(H, g);
    const double now = f(theta);
    while (f(theta + step) < now && arma::norm(step) > 1e-12) step /= 2;
    theta += step;
    if (arma::norm(step) < 1e-8) break;
  }
  return theta;
}

#endif
