/*
 * Turns the accumulated per-unit log-likelihoods into DIC2 and WAIC and into a table of their
 * per-unit parts. Both results combine two accumulators: the running mean and squared deviations
 * on one side, the log of the summed likelihoods on the other. They must have seen the same
 * iterations, and their cubes are checked for equal shape before being indexed together.
 */
#include "results/dic.hpp"

#include "core/error.hpp"

#include <cmath>
#include <limits>

namespace velto {
namespace sem {
namespace {

// NaN fails the comparison, so it counts as not finite just like the infinities.
bool finite(double x) { return std::abs(x) <= std::numeric_limits<double>::max(); }

// Both accumulators see the same cubes of two likelihood columns; anything
// else would read out of bounds.
void check_same_shape(const DIC& fit) {
  const auto& ll = fit.log_likelihood;
  const auto& lse = fit.log_sum_exp;
  if (arma::size(ll.mean) != arma::size(lse.max) ||
      arma::size(ll.mean) != arma::size(lse.scaled_sum) ||
      arma::size(ll.mean) != arma::size(ll.sum_sq) || ll.mean.n_cols != 2)
    throw error_debug("Does not match.");
}

}  // namespace

// A single observation is refused because the variance divides by the count minus one.
bool DIC::printable() const {
  return log_likelihood.count != 0 && !log_likelihood.mean.is_empty() && log_sum_exp.count != 0 &&
         !log_sum_exp.scaled_sum.is_empty() && !log_sum_exp.max.is_empty() &&
         log_likelihood.count != 1;
}

DIC::criteria_values DIC::criteria() const {
  if (!printable()) throw error_debug("Model fit needs two likelihood observations.");
  check_same_shape(*this);
  const arma::Cube<double>& mean = log_likelihood.mean;
  const arma::Cube<double>& sum_sq = log_likelihood.sum_sq;
  const double n1 = static_cast<double>(log_likelihood.count) - 1.0;
  const double log_k = std::log(static_cast<double>(log_sum_exp.count));
  const arma::uword units = mean.n_rows;
  const arma::uword sum_slice = mean.n_slices - 1;

  // With an lppd of -100, a summed mean log-likelihood of -105 and a penalty of 8, DIC2 is -200 +
  // 420 = 220 and WAIC is 200 + 16 = 216.
  criteria_values out{};
  for (arma::uword c = 0; c < 2; ++c) {
    double lppd = 0.0;
    double penalty = 0.0;
    for (arma::uword r = 0; r < units; ++r) {
      // Log of the mean likelihood, computed relative to the largest term so that very small
      // likelihoods do not underflow. Two draws of -1000 give -1000 + log 2 - log 2 = -1000.
      lppd += log_sum_exp.max(r, c, sum_slice) + std::log(log_sum_exp.scaled_sum(r, c, sum_slice)) -
              log_k;
      penalty += sum_sq(r, c, sum_slice) / n1;
    }
    double mean_ll = 0.0;
    // Adds up the model slices and stops before the last one, which already holds their sum and
    // would count everything twice.
    for (arma::uword s = 0; s < sum_slice; ++s)
      for (arma::uword r = 0; r < units; ++r) mean_ll += mean(r, c, s);
    out.dic2[c] = 2.0 * lppd - 4.0 * mean_ll;
    out.waic[c] = -2.0 * lppd + 2.0 * penalty;
  }
  return out;
}

void DIC::print(FILE* out) const {
  if (!printable()) return;
  const criteria_values v = criteria();
  // NaN is unequal even to itself, so NaN criteria count as differing; the finiteness test that
  // follows keeps them from being printed as a marginal block.
  const bool differs = v.waic[0] != v.waic[1] || v.dic2[1] != v.dic2[0];
  if (differs && (finite(v.dic2[0]) || finite(v.waic[0]))) {
    std::fprintf(out, "    Marginal Likelihood\n");
    std::fprintf(out, "      DIC2                  %.3f\n", v.dic2[0]);
    std::fprintf(out, "      WAIC                  %.3f\n", v.waic[0]);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "    Conditional Likelihood\n");
  std::fprintf(out, "      DIC2                  %.3f\n", v.dic2[1]);
  std::fprintf(out, "      WAIC                  %.3f\n", v.waic[1]);
}

arma::Mat<double> DIC::likel_mat() const {
  const arma::Cube<double>& mean = log_likelihood.mean;
  if (log_likelihood.count < 2 || mean.n_slices == 0 || mean.is_empty()) return arma::Mat<double>(0, 7);
  check_same_shape(*this);
  const arma::Cube<double>& sum_sq = log_likelihood.sum_sq;
  const double n1 = static_cast<double>(log_likelihood.count) - 1.0;
  const double log_k = std::log(static_cast<double>(log_sum_exp.count));
  const arma::uword units = mean.n_rows;
  const arma::uword slices = mean.n_slices;

  arma::Mat<double> out(slices * units, 7);
  // Three slices are visited in the order 2, 0, 1, each filling a run of `units` consecutive rows.
  for (arma::uword b = 0; b < slices; ++b) {
    // Model number 0 is the sum over models (the last slice), k the slice k - 1.
    const arma::uword s = (b == 0) ? slices - 1 : b - 1;
    for (arma::uword r = 0; r < units; ++r) {
      const arma::uword row = b * units + r;
      out(row, 0) = static_cast<double>(b);
      for (arma::uword c = 0; c < 2; ++c) {
        // Each statistic takes two neighbouring columns, marginal before conditional: 1 and 2, 3
        // and 4, 5 and 6.
        out(row, 1 + c) =
            log_sum_exp.max(r, c, s) + std::log(log_sum_exp.scaled_sum(r, c, s)) - log_k;
        out(row, 3 + c) = mean(r, c, s);
        out(row, 5 + c) = sum_sq(r, c, s) / n1;
      }
    }
  }
  return out;
}

}  // namespace sem
}  // namespace velto
