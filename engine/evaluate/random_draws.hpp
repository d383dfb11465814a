#ifndef VELTO_EVALUATE_RANDOM_DRAWS_HPP
#define VELTO_EVALUATE_RANDOM_DRAWS_HPP

#include <cstdint>

#include <armadillo>

#include "core/random.hpp"

namespace velto {
namespace evaluate {

// Columns of n random draws for the expression functions "normal" and
// "uniform". Each input is a single value or a column of n values. The
// inputs are checked before anything is drawn; then every row takes its draw
// in row order whatever its inputs, so a missing input makes only its own row
// missing and leaves the draws of the other rows unchanged.

/// mean + sqrt(variance) · z with z standard normal. Throws evaluate::error
/// when a variance is 0 or negative (a missing variance passes).
arma::vec normal(Random* rng, const std::uint32_t& n, const double& mean, const double& variance);
arma::vec normal(Random* rng, const std::uint32_t& n, const arma::vec& mean, const double& variance);
arma::vec normal(Random* rng, const std::uint32_t& n, const arma::vec& mean,
                 const arma::vec& variance);
arma::vec normal(Random* rng, const std::uint32_t& n, const double& mean,
                 const arma::vec& variance);

/// lower + (upper - lower) · u with u uniform on [0, 1). Throws
/// evaluate::error when a lower bound is not below its upper bound (missing
/// bounds pass).
arma::vec uniform(Random* rng, const std::uint32_t& n, const double& lower, const double& upper);
arma::vec uniform(Random* rng, const std::uint32_t& n, const arma::vec& lower,
                  const arma::vec& upper);
arma::vec uniform(Random* rng, const std::uint32_t& n, const arma::vec& lower,
                  const double& upper);
arma::vec uniform(Random* rng, const std::uint32_t& n, const double& lower,
                  const arma::vec& upper);

}  // namespace evaluate
}  // namespace velto

#endif
