#ifndef VELTO_TESTS_MANIFEST_ORDINAL_REFERENCE_HPP
#define VELTO_TESTS_MANIFEST_ORDINAL_REFERENCE_HPP

// What the posterior tests of the fully conditional ordinal sampler share:
// the category probabilities of four categories, an independent random-walk
// sampler to compare with, and an engine chain run as the chain driver runs
// it.

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <random>

#include "manifest/mi.hpp"

namespace velto {
namespace manifest_test {

/// Phi(a) by erfc.
inline double normal_cdf(const double& a) { return 0.5 * std::erfc(-a / std::sqrt(2.0)); }

/// log P(category c | eta), c = 0 ... 3, under thresholds (0, t1, t2).
inline double log_category(const int& c, const double& eta, const double& t1, const double& t2) {
  const double cut[3] = {0.0, t1, t2};
  if (c == 0) return std::log(normal_cdf(cut[0] - eta));
  if (c == 3) return std::log(normal_cdf(eta - cut[2]));
  return std::log(normal_cdf(cut[c] - eta) - normal_cdf(cut[c - 1] - eta));
}

/// `n` draws (one a row) of random-walk Metropolis on `log_post` from
/// `start` with normal steps of covariance `proposal_cov`, after `burn`.
template <class LogPost>
arma::mat metropolis(const LogPost& log_post, const arma::vec& start,
                     const arma::mat& proposal_cov, const int& burn, const int& n,
                     const std::uint64_t& seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  const arma::mat L = arma::chol(proposal_cov, "lower");
  arma::vec th = start;
  double lp = log_post(th);
  arma::mat out(static_cast<arma::uword>(n), start.n_elem);
  arma::vec step(start.n_elem);
  for (int k = -burn; k < n; ++k) {
    for (double& s : step) s = z(gen);
    const arma::vec next = th + L * step;
    const double lq = log_post(next);
    if (std::log(u(gen)) < lq - lp) {
      th = next;
      lp = lq;
    }
    if (k >= 0) out.row(static_cast<arma::uword>(k)) = th.t();
  }
  return out;
}

/// A burn-in of 1,000 passes with a tuning point every 100 in its first
/// half, then `iterations` passes under the fixed kernel, each followed by
/// `record(i)`.
template <class Record>
void run_chain(manifest::MI& mi, const int& iterations, const Record& record) {
  for (int i = 1; i <= 1000; ++i) {
    mi.impute();
    if (i < 500 && i % 100 == 0) mi.adaptThresholds();
  }
  for (int i = 0; i < iterations; ++i) {
    mi.impute();
    record(static_cast<arma::uword>(i));
  }
}

}  // namespace manifest_test
}  // namespace velto

#endif
