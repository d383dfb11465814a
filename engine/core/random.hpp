#ifndef VELTO_CORE_RANDOM_HPP
#define VELTO_CORE_RANDOM_HPP

#include <armadillo>
#include <boost/random/normal_distribution.hpp>
#include <pcg_random.hpp>

#include <cstdint>
#include <random>

namespace velto {

/// The pseudo-random generator of one chain: a pcg64 engine on its own stream
/// with a standard normal and a unit uniform distribution, every draw routine
/// the samplers need, and the chain's two start-value numbers.
///
/// A plain value: a copy carries the engine state and the cached normal value,
/// so it continues the sequence independently of the original. One object is
/// used by one thread only.
class Random {
 public:
  pcg64 engine;
  /// Standard normal (polar method; the second value of a pair is cached).
  std::normal_distribution<double> normal{0.0, 1.0};
  /// Uniform on [0, 1), one engine output per value.
  std::uniform_real_distribution<double> uniform{0.0, 1.0};
  /// Standard normal by the ziggurat method: no cached state and about half
  /// the cost of the polar method, for samplers that draw one proposal per
  /// unit. Its values are another sequence than `normal`'s.
  boost::random::normal_distribution<double> ziggurat{0.0, 1.0};

  /// Limit of proposals of every truncated normal draw.
  static std::uint32_t trunc_norm_max_niter;
  /// Limit of attempts of `rtignorm` and of the Polya-Gamma samplers.
  static std::uint32_t pg_max_niter;
  /// Denominators 4 pi^2 (k + 1/2)^2 of the truncated Polya-Gamma series.
  static arma::vec pg_vec;

  /// The Polya-Gamma series denominators for n terms.
  static arma::vec pg_terms(arma::uword n);

  Random(int seed, int stream);
  /// With the chain's start dispersion d, which sets the start-value pair.
  Random(int seed, int stream, double dispersion);

  /// Multiplier of the starting variances of the chain's models.
  double start_scale() const { return start_scale_; }
  /// Shift of the starting locations, in standard deviations.
  double start_shift() const { return start_shift_; }

  /// One uniform value in [0, 1).
  double runif() { return uniform(engine); }
  /// One standard normal value.
  double rnorm() { return normal(engine); }
  /// One standard normal value by the ziggurat method.
  double rnorm_ziggurat() { return ziggurat(engine); }
  /// One uniform value in [0, 1) on the grid k 2^-53, from the top 53 bits of
  /// one engine output: about a third of the cost of `runif` (no conversion of
  /// a full 64-bit integer), for samplers that draw one uniform per unit. Its
  /// values are another sequence than `runif`'s.
  double runif_bits() {
    return static_cast<double>(static_cast<std::int64_t>(engine() >> 11)) * 0x1.0p-53;
  }

  /// n uniform values in order.
  arma::vec runif(int n);
  /// A rows x cols standard normal matrix, filled column after column.
  arma::mat randn(const int& rows, const int& cols);

  /// One gamma value (shape, scale).
  double rgamma(const double& shape, const double& scale);
  /// Negative binomial counts with `size` successes and success probability
  /// p_i, as a gamma-Poisson mixture: all gamma draws first, then all counts.
  arma::vec rnbin(const double& size, arma::vec p);
  /// The same into `counts` (resized only when its length differs; it may be
  /// `p` itself). `error_debug` for a p that is not above 0, and for a
  /// Poisson mean above 2^53, whose count would not be exact.
  void rnbin(const double& size, const arma::vec& p, arma::vec& counts);
  /// Index of a category drawn with probabilities p (not normalised).
  std::uint32_t rmnom(arma::rowvec p);
  /// One Wishart matrix with df degrees of freedom and scale S.
  arma::mat rwish(const int& df, const arma::mat& S);
  /// One inverse Wishart matrix: the inverse of a Wishart draw with scale S^-1.
  arma::mat riwish(const int& df, const arma::mat& S);
  /// The Wishart distribution of `rwish` by Bartlett's decomposition: p
  /// chi-square and p(p - 1)/2 normal values in place of df x p normal values,
  /// so the cost does not grow with df. S = LL' (lower Cholesky factor L) and
  /// the draw is (LA)(LA)' with A lower triangular, A_ii^2 ~ chi-square(df - i)
  /// for i = 0 ... p - 1, drawn first, then A_ij ~ N(0, 1) below the diagonal,
  /// column after column. Needs df >= p.
  arma::mat rwish_bartlett(const int& df, const arma::mat& S);
  /// The inverse Wishart distribution of `riwish` (the inverse of a Wishart
  /// draw with df and scale S^-1) from the same A as `rwish_bartlett`, formed
  /// as B'B with B = A^-1 L' by a triangular solve: no general inverse.
  arma::mat riwish_bartlett(const int& df, const arma::mat& S);

  /// Normal value truncated to one side of the bound: below it when `below`
  /// is set, above it otherwise. Takes a standard deviation.
  double trNorm(double mean, double bound, double sd, bool below);
  /// Normal value truncated to [lower, upper]. Takes a standard deviation.
  double trNorm(double mean, double lower, double upper, double sd);
  /// Two-sided draw in place: x holds the mean on entry, the draw on return.
  void trNormM(double& x, double lower, double upper, double sd);
  /// One-sided draw in place: x holds the mean on entry, the draw on return.
  void trNormT(double& x, double bound, double sd, bool below);

  /// Inverse Gaussian value with mean mu and shape 1, truncated to (0, t].
  double rtignorm(const double& mu, const double& t);

 private:
  double start_scale_ = 1.0;
  double start_shift_ = 0.0;
};

}  // namespace velto

#endif
