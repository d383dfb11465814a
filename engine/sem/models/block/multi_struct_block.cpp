/*
 * Samples the residual covariance matrix of a block one element at a time while holding the listed
 * correlations fixed. The constructor decodes the pair list into a matrix in which NaN marks a
 * free pair, builds a positive definite start and creates one tuning record per element. In each
 * sweep, draw condenses the residuals into a scatter matrix once, and scatter_log_likelihood then
 * scores the proposals from it without going back to the rows. The candidate, factor and scatter
 * matrices are members reused between calls, so each evaluation overwrites the factor left by the
 * one before.
 */
#include "sem/models/block/multi_struct_block.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/core/too_few_units.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double log_2pi = 1.8378770664093454835606594728112;

/// The pair lists checked and the level's units counted before the block
/// asks its members for anything.
const estimator::cluster& checked(const estimator::cluster& cluster, const unsigned& level,
                                  const std::size_t& p, const estimator::index_column& positions,
                                  const arma::Col<double>& values) {
  if (positions.n_elem != values.n_elem) throw error_debug("Fixed values not set properly.");
  // With p = 4 the valid pair indices are 0 to 5; a larger one would run the decoding loop of the
  // constructor past the last row.
  for (const arma::uword c : positions)
    if (c >= p * (p - 1) / 2) throw error_debug("Fixed values not set properly.");
  refuse_too_few_units(cluster.n_units, level);
  return cluster;
}

// Resizes only when the shape differs, so the copy made for each proposal normally writes into
// existing storage.
void copy_in_place(arma::Mat<double>& to, const arma::Mat<double>& from) {
  if (to.n_rows != from.n_rows || to.n_cols != from.n_cols) to.set_size(from.n_rows, from.n_cols);
  std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

MultiStructBlock::MultiStructBlock(
    const std::vector<std::shared_ptr<estimator::Outcome>>& members_in, const unsigned& level,
    const estimator::cluster& cluster_in, const int* prior,
    const estimator::index_column& fixed_var_positions_in,
    const arma::Col<double>& fixed_var_values_in,
    const estimator::index_column& fixed_corr_positions_in,
    const arma::Col<double>& fixed_corr_values_in, const estimator::weight& weight_in,
    std::string name_in, std::string refusal)
    : MultiBlock(members_in,
                 checked(cluster_in, level, members_in.size(), fixed_corr_positions_in,
                         fixed_corr_values_in),
                 prior, fixed_var_positions_in, fixed_var_values_in, weight_in,
                 std::move(name_in), std::move(refusal), false),
      fixed_corr_positions(fixed_corr_positions_in),
      fixed_corr_values(fixed_corr_values_in) {
  const arma::uword p = n_members;
  fixed_rho_.set_size(p, p);
  fixed_rho_.fill(std::numeric_limits<double>::quiet_NaN());
  for (arma::uword k = 0; k < fixed_corr_positions.n_elem; ++k) {
    // Row i holds p - 1 - i pairs, and the loop takes off whole rows until c is an offset within
    // one. For p = 4 and index 4, row 0 takes off 3, leaving c = 1 and i = 1, so j = 3 and the
    // pair is (1, 3).
    arma::uword c = fixed_corr_positions[k], i = 0;
    while (c >= p - 1 - i) c -= p - 1 - i++;
    const arma::uword j = i + 1 + c;
    // Skipping a repeat also keeps n_fixed_pairs_ a count of distinct pairs, which n_estimated
    // subtracts.
    if (!std::isnan(fixed_rho_(i, j))) continue;  // the first listing counts
    fixed_rho_(i, j) = fixed_rho_(j, i) = fixed_corr_values[k];
    ++n_fixed_pairs_;
  }
  fixed_variance_.assign(p, false);
  for (const arma::uword k : fixed_var_positions) fixed_variance_[k] = true;

  // The fixed covariances must be in sigma before the factorization tests it and before the
  // conditional variances and correlations are derived from it.
  apply_fixed_correlations();
  if (!arma::chol(factor_, sigma))
    throw error(
        "ERROR: The fixed residual correlations of a multivariate block do not give a positive "
        "definite starting matrix.\n       Change the fixed values or fix fewer correlations.");
  refresh_conditional_variances();
  update_correlation();

  // Tuning can at most double a scale per tuning point: a start far below
  // the posterior's (once 1 / (n - 2)) leaves a short burn-in untuned. Both
  // kinds of step are free of the outcomes' units (`draw`), so they start at
  // the posterior's scale: sqrt(2 / n) for a log variance, 1 / sqrt(n) for a
  // covariance over sqrt(s_ii s_jj).
  const double units = static_cast<double>(cluster.n_units);
  // Records follow the order in which draw walks the upper triangle. With 200 units a variance
  // record starts at sqrt(2 / 200) = 0.1 and a covariance record at about 0.071.
  tuners.reserve(p * (p + 1) / 2);
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = i; j < p; ++j)
      tuners.emplace_back(std::sqrt((i == j ? 2.0 : 1.0) / units), 0, 0, 0.55, 0.45, 0.5,
                          tune_parameter);
}

double MultiStructBlock::fixed_covariance(double rho, double first_variance,
                                          double second_variance) {
  // The order of the products fixes the rounding, so callers pass the lower member's variance
  // first. For rho = 0.5 and variances 4 and 9 the result is 0.5 * 2 * 3 = 3.
  return (rho * std::sqrt(first_variance)) * std::sqrt(second_variance);
}

void MultiStructBlock::apply_fixed_correlations() {
  for (arma::uword i = 0; i < n_members; ++i)
    for (arma::uword j = i + 1; j < n_members; ++j) {
      const double rho = fixed_rho_(i, j);
      if (std::isnan(rho)) continue;
      sigma(i, j) = sigma(j, i) = fixed_covariance(rho, sigma(i, i), sigma(j, j));
    }
}

void MultiStructBlock::variance_candidate(arma::uword i, double x) {
  copy_in_place(candidate_, sigma);
  candidate_(i, i) = x;
  // Only row and column i can change. The diagonal of fixed_rho_ is NaN, so k = i is skipped and x
  // stays in place.
  for (arma::uword k = 0; k < n_members; ++k) {
    const double rho = fixed_rho_(i, k);
    if (std::isnan(rho)) continue;
    candidate_(i, k) = candidate_(k, i) =
        k > i ? fixed_covariance(rho, x, sigma(k, k)) : fixed_covariance(rho, sigma(k, k), x);
  }
}

// Must run before scatter_log_likelihood, which reads scatter_ and total_weight_ and never the
// rows.
void MultiStructBlock::form_scatter(const arma::Mat<double>& data) {
  fill_residuals(block_rows(data, rows_buffer), residuals);
  const arma::Mat<double>& E = residuals;
  if (weight.combined == nullptr) {
    scatter_ = E.t() * E;
    total_weight_ = static_cast<double>(E.n_rows);
    return;
  }
  const arma::Col<double>& w = *weight.combined;
  if (w.n_elem != E.n_rows)
    throw error_debug("The " + name + " block has " + std::to_string(w.n_elem) +
                      " weights for " + std::to_string(E.n_rows) + " rows.");
  // The weights go on a copy because the product needs one weighted and one plain factor;
  // weighting both would square them.
  copy_in_place(weighted_residuals, E);
  weighted_residuals.each_col() %= w;
  scatter_ = E.t() * weighted_residuals;
  total_weight_ = arma::accu(w);
}

// Factors S, inverts the factor and takes the trace in plain loops over the lower triangle.
// Entries of factor_ above the diagonal are neither set nor read.
double MultiStructBlock::scatter_log_likelihood(const arma::Mat<double>& S) {
  const arma::uword p = S.n_rows;
  if (factor_.n_rows != p || factor_.n_cols != p) factor_.set_size(p, p);
  // Lower Cholesky factor L of S, then L^-1 over it in place.
  double log_det = 0.0;
  for (arma::uword c = 0; c < p; ++c) {
    double d = S(c, c);
    for (arma::uword k = 0; k < c; ++k) d -= factor_(c, k) * factor_(c, k);
    // Written as a negation so that a NaN pivot is refused along with zero and negative ones.
    if (!(d > 0.0)) return -std::numeric_limits<double>::infinity();
    const double root = std::sqrt(d);
    factor_(c, c) = root;
    log_det += 2.0 * std::log(root);
    for (arma::uword r = c + 1; r < p; ++r) {
      double s = S(r, c);
      for (arma::uword k = 0; k < c; ++k) s -= factor_(r, k) * factor_(c, k);
      factor_(r, c) = s / root;
    }
  }
  // Inverting in place works because columns are finished left to right and rows top down: each
  // step reads entries of L that are still untouched and entries of column c that are already
  // inverted.
  for (arma::uword c = 0; c < p; ++c) {
    factor_(c, c) = 1.0 / factor_(c, c);
    for (arma::uword r = c + 1; r < p; ++r) {
      double s = 0.0;
      for (arma::uword k = c; k < r; ++k) s -= factor_(r, k) * factor_(k, c);
      factor_(r, c) = s / factor_(r, r);
    }
  }
  // tr(S^-1 S_w) = sum_k (L^-1 S_w L^-T)_kk.
  double trace = 0.0;
  // Row k of L^-1 is zero beyond column k, so both sums stop there.
  for (arma::uword k = 0; k < p; ++k)
    for (arma::uword a = 0; a <= k; ++a) {
      double row = 0.0;
      for (arma::uword b = 0; b <= k; ++b) row += scatter_(a, b) * factor_(k, b);
      trace += factor_(k, a) * row;
    }
  // For p = 1, S = 4, scatter 8 and total weight 2, log_det is log 4 and the trace is 8 / 4 = 2,
  // giving -(log 2 pi + log 4) - 1.
  return -0.5 * total_weight_ * (static_cast<double>(p) * log_2pi + log_det) - 0.5 * trace;
}

// Makes one sweep over the free elements, each step conditioning on the values accepted before it.
// The variable current must stay the log-likelihood of sigma, as every ratio is taken against it.
void MultiStructBlock::draw(arma::Mat<double>& data) {
  form_scatter(data);
  double current = scatter_log_likelihood(sigma);
  double proposed = current;
  const std::int32_t tries = Multi::max_iter;
  arma::uword k = 0;
  for (arma::uword i = 0; i < n_members; ++i) {
    // k advances in the loop header, so a continue for a fixed or rejected element still moves on
    // to the next tuning record.
    for (arma::uword j = i; j < n_members; ++j, ++k) {
      tune_obj& record = tuners[k];
      double x = 0.0;
      if (i == j) {
        if (fixed_variance_[i]) continue;
        // A random walk on u = log s_ii: its steps follow the variance's own
        // scale, whatever the units and however far the chain starts. The
        // target in u carries the Jacobian e^u; the admissible interval maps
        // through the logarithm.
        const admissible_interval A = geometry_.variance(sigma, i, fixed_rho_.unsafe_col(i));
        admissible_interval log_A;
        // A bound at or below zero has no logarithm and becomes minus infinity, which leaves u
        // unbounded on that side.
        log_A.lower = A.lower > 0.0 ? std::log(A.lower) : -std::numeric_limits<double>::infinity();
        log_A.upper = A.upper > 0.0 ? std::log(A.upper) : -std::numeric_limits<double>::infinity();
        const double u = std::log(sigma(i, i));
        const auto ratio = [&](double candidate) {
          variance_candidate(i, std::exp(candidate));
          proposed = scatter_log_likelihood(candidate_);
          return proposed - current + (candidate - u);
        };
        if (!element_step(*rng, record, u, record.multiplier, log_A, tries, ratio, x)) continue;
      } else {
        if (!std::isnan(fixed_rho_(i, j))) continue;
        // The standard deviations give the step the covariance's units: with multiplier 0.1 and
        // variances 4 and 9 the scale is 0.1 * 2 * 3 = 0.6.
        const double scale = record.multiplier * std::sqrt(sigma(i, i)) * std::sqrt(sigma(j, j));
        const admissible_interval A = geometry_.covariance(sigma, i, j);
        const auto ratio = [&](double v) {
          copy_in_place(candidate_, sigma);
          candidate_(i, j) = candidate_(j, i) = v;
          proposed = scatter_log_likelihood(candidate_);
          return proposed - current;
        };
        if (!element_step(*rng, record, sigma(i, j), scale, A, tries, ratio, x)) continue;
      }
      // Takes over the matrix and likelihood left by the last ratio call instead of rebuilding
      // them from x, so element_step has to evaluate ratio last at the value it accepts.
      copy_in_place(sigma, candidate_);
      current = proposed;
    }
  }
  apply_fixed_correlations();
  // Runs after the sweep because the correlations are derived from the final sigma.
  update_correlation();
  refresh();
}

void MultiStructBlock::tune() {
  for (tune_obj& record : tuners) record.tune();
}

tune_results MultiStructBlock::tuneResults() const {
  tune_results out(tuners);
  // Without a name for every member, the records go out unnamed.
  if (member_names.size() != n_members) return out;
  for (arma::uword i = 0; i < n_members; ++i)
    for (arma::uword j = i; j < n_members; ++j)
      out.names.push_back(i == j ? "Var(" + member_names[i] + ")"
                                 : "Cov(" + member_names[i] + "," + member_names[j] + ")");
  return out;
}

unsigned MultiStructBlock::n_estimated() const {
  // Four members with one fixed pair give 6 - 1 = 5. Variances are not counted here.
  return n_members * (n_members - 1) / 2 - n_fixed_pairs_;
}

}  // namespace sem
}  // namespace velto
