#include "results/summary.hpp"

#include "core/error.hpp"

#include <cmath>
#include <limits>

namespace velto {

arma::Col<double> Summary::_autocov(arma::Col<double> series) {
  const arma::uword n = series.n_elem;
  if (n == 0) return series;
  series -= arma::mean(series);
  // Zero padding to 2n keeps the circular correlation of the transform from
  // wrapping lags around; the inverse transform carries the factor 1/(2n).
  arma::Col<double> padded(2 * n, arma::fill::zeros);
  padded.head(n) = series;
  const arma::cx_vec f = arma::fft(padded);
  const arma::cx_vec r = arma::ifft(arma::conj(f) % f);
  return arma::real(r.head(n)) / static_cast<double>(n);
}

arma::Col<double> Summary::ess() const {
  if (chains.empty()) throw error_debug("No data to compute ESS!");
  const arma::uword n = n_cols();
  const arma::uword rows = chains.front().n_rows;
  if (n <= 2) return arma::Col<double>(rows, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));

  const arma::uword k = chains.size();
  const double total = static_cast<double>(n * k);
  const double tau_floor = 1.0 / std::log10(total);

  // Every chain copied once, cut to n draws and transposed so that the series
  // of one parameter is contiguous.
  std::vector<arma::Mat<double>> series;
  series.reserve(k);
  for (const auto& c : chains) series.push_back(c.cols(0, n - 1).t());

  arma::Col<double> result(rows);
  arma::Col<double> acov(n);
  arma::Col<double> chain_means(k);
  arma::Col<double> rho(n + 2);
  for (arma::uword r = 0; r < rows; ++r) {
    acov.zeros();
    for (arma::uword j = 0; j < k; ++j) {
      const arma::Col<double> x = series[j].col(r);
      chain_means(j) = arma::mean(x);
      acov += _autocov(x);
    }
    acov /= static_cast<double>(k);

    const double ell = acov(0);
    const double within = static_cast<double>(n) / static_cast<double>(n - 1) * ell;
    const double var_plus = k > 1 ? ell + arma::var(chain_means) : ell;
    const auto rho_at = [&](arma::uword lag) { return 1.0 - (within - acov(lag)) / var_plus; };

    // Geyer's initial positive sequence over pairs of lags.
    rho.zeros();
    rho(0) = 1.0;
    rho(1) = rho_at(1);
    arma::uword i = 2;
    double even_last = 1.0;
    while (i + 4 < n) {
      const double even = rho_at(i);
      const double odd = rho_at(i + 1);
      even_last = even;
      if (even + odd < 0) break;
      rho(i) = even;
      rho(i + 1) = odd;
      i += 2;
    }
    rho(i) = even_last > 0 ? even_last : 0.0;

    // ... made monotone, left to right.
    for (arma::uword j = 2; j + 2 < i; j += 2) {
      const double before = rho(j - 2) + rho(j - 1);
      if (rho(j) + rho(j + 1) > before) rho(j) = rho(j + 1) = before / 2.0;
    }

    double tau = -1.0 + 2.0 * arma::accu(rho.head(i)) + rho(i);
    if (tau_floor > tau) tau = tau_floor;  // a NaN tau stays NaN
    result(r) = total / tau;
  }
  return result;
}

arma::Col<double> Summary::mcmc_se(const arma::Mat<double>& draws) const {
  return arma::stddev(draws, 0, 1) / arma::sqrt(ess());
}

}  // namespace velto
