#include "core/random.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {

std::uint32_t Random::trunc_norm_max_niter = 10000;
std::uint32_t Random::pg_max_niter = 10000;
arma::vec Random::pg_vec = Random::pg_terms(200);

arma::vec Random::pg_terms(arma::uword n) {
  const double pi = 3.141592653589793;
  arma::vec v = arma::linspace<arma::vec>(0.5, static_cast<double>(n) - 0.5, n);
  return 4 * pi * pi * arma::square(v);
}

// Seed and stream are widened by sign extension, so negative values give
// sequences of their own.
Random::Random(int seed, int stream)
    : engine(static_cast<pcg_extras::pcg128_t>(seed),
             static_cast<pcg_extras::pcg128_t>(stream)) {}

Random::Random(int seed, int stream, double dispersion) : Random(seed, stream) {
  if (dispersion > 0) {
    start_scale_ = 1 + dispersion;
    start_shift_ = 3 * dispersion + 1;
  } else if (dispersion < 0) {
    start_scale_ = 1 / (1 + std::abs(dispersion));
    start_shift_ = 3 * dispersion - 1;
  }
}

// The fills draw through local copies of the engine and distribution: stores
// into the result could otherwise alias the normal cache and force the state
// through memory on every element.
arma::vec Random::runif(int n) {
  arma::vec out(n);
  pcg64 e = engine;
  std::uniform_real_distribution<double> dist = uniform;
  for (double& u : out) u = dist(e);
  engine = e;
  return out;
}

arma::mat Random::randn(const int& rows, const int& cols) {
  arma::mat out(rows, cols);
  pcg64 e = engine;
  std::normal_distribution<double> dist = normal;
  for (double& z : out) z = dist(e);
  engine = e;
  normal = dist;
  return out;
}

double Random::rgamma(const double& shape, const double& scale) {
  // A fresh distribution: its normal cache must not leak into `normal`.
  std::gamma_distribution<double> gamma(shape, scale);
  return gamma(engine);
}

// Odds of 0 (p = 1) and a gamma draw of 0 mean no failures: the count is 0
// without a draw, as the standard distributions refuse a scale or mean of 0.
arma::vec Random::rnbin(const double& size, arma::vec p) {
  rnbin(size, p, p);
  return p;
}

void Random::rnbin(const double& size, const arma::vec& p, arma::vec& counts) {
  // p <= 0 has infinite odds; beyond 2^53 a Poisson mean has no exact
  // integer draw and the count type would wrap to negative values.
  constexpr double largest_mean = 9007199254740992.0;
  for (const double q : p) {
    if (!(q > 0)) {
      throw error_debug("A negative binomial draw needs a success probability above 0, not " +
                        std::to_string(q) + ".");
    }
  }
  if (&counts != &p) counts.set_size(p.n_elem);
  for (arma::uword i = 0; i < p.n_elem; ++i) {
    const double lambda = (1 - p[i]) / p[i];
    counts[i] = lambda != 0 ? rgamma(size, lambda) : 0.0;
  }
  for (double& count : counts) {
    if (count == 0) continue;
    if (!(count <= largest_mean)) {
      throw error_debug("A negative binomial draw has a Poisson mean of " + std::to_string(count) +
                        ", above 2^53.");
    }
    // long long: a large mean would overflow int and never be accepted.
    std::poisson_distribution<long long> poisson(count);
    count = static_cast<double>(poisson(engine));
  }
}

// Walker's alias method in Vose's form, built for this one draw. p ends up
// holding the acceptance probabilities.
std::uint32_t Random::rmnom(arma::rowvec p) {
  const std::uint32_t n = static_cast<std::uint32_t>(p.n_elem);
  p *= static_cast<double>(n);

  // alias | small queue | large queue; each queue receives at most 2n entries.
  // Category counts are small: keep the tables on the stack when they fit.
  constexpr std::uint32_t on_stack = 32;
  std::array<std::uint32_t, 5 * on_stack> local{};
  std::vector<std::uint32_t> heap;
  std::uint32_t* alias = local.data();
  if (n > on_stack) {
    heap.assign(5 * static_cast<std::size_t>(n), 0);
    alias = heap.data();
  }
  std::uint32_t* small = alias + n;
  std::uint32_t* large = small + 2 * static_cast<std::size_t>(n);
  std::size_t s_head = 0, s_tail = 0, l_head = 0, l_tail = 0;

  for (std::uint32_t i = 0; i < n; ++i) {
    if (p[i] < 1)
      small[s_tail++] = i;
    else
      large[l_tail++] = i;
  }
  while (s_head < s_tail && l_head < l_tail) {
    const std::uint32_t l = small[s_head++];
    const std::uint32_t g = large[l_head++];
    alias[l] = g;
    p[g] = (p[l] - 1) + p[g];
    if (p[g] < 1)
      small[s_tail++] = g;
    else
      large[l_tail++] = g;
  }
  while (s_head < s_tail) p[small[s_head++]] = 1;
  while (l_head < l_tail) p[large[l_head++]] = 1;

  std::uniform_int_distribution<std::uint32_t> pick(0, n - 1);
  const std::uint32_t i = pick(engine);
  const double u = uniform(engine);
  return p[i] > u ? i : alias[i];
}

arma::mat Random::rwish(const int& df, const arma::mat& S) {
  const arma::mat R = arma::chol(S);
  const arma::mat A = randn(df, static_cast<int>(S.n_rows)) * R;
  return A.t() * A;
}

arma::mat Random::riwish(const int& df, const arma::mat& S) {
  return arma::inv(rwish(df, arma::inv(S)));
}

namespace {

/// The lower triangular Bartlett factor of a Wishart draw with df degrees of
/// freedom and identity scale, p x p.
arma::mat bartlett_factor(Random& rng, const int& df, const arma::uword p) {
  if (df < static_cast<int>(p))
    throw std::invalid_argument("Bartlett's decomposition needs at least as many degrees of "
                                "freedom (" + std::to_string(df) + ") as rows of the scale (" +
                                std::to_string(p) + ").");
  arma::mat A(p, p, arma::fill::zeros);
  for (arma::uword i = 0; i < p; ++i)
    A(i, i) = std::sqrt(rng.rgamma(0.5 * static_cast<double>(df - static_cast<int>(i)), 2.0));
  for (arma::uword j = 0; j < p; ++j)
    for (arma::uword i = j + 1; i < p; ++i) A(i, j) = rng.rnorm();
  return A;
}

}  // namespace

arma::mat Random::rwish_bartlett(const int& df, const arma::mat& S) {
  const arma::mat L = arma::chol(S, "lower");
  const arma::mat LA = arma::trimatl(L) * arma::trimatl(bartlett_factor(*this, df, S.n_rows));
  return LA * LA.t();
}

arma::mat Random::riwish_bartlett(const int& df, const arma::mat& S) {
  const arma::mat L = arma::chol(S, "lower");
  const arma::mat A = bartlett_factor(*this, df, S.n_rows);
  arma::mat B;
  // A singular factor (a chi-square value of zero) fails as `riwish` does on
  // a singular draw, without the library's approximate solution.
  if (!arma::solve(B, arma::trimatl(A), L.t(), arma::solve_opts::no_approx))
    throw std::runtime_error("riwish_bartlett(): the Wishart draw is singular");
  return B.t() * B;
}

}  // namespace velto
