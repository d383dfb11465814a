/*
 * Keeps one matrix of draws per chain, with parameters in rows and iterations in columns, and
 * reduces them to a table with one row per parameter. summary() puts the chains side by side and
 * appends a block for each entry of cols; colNames() walks the same list, which keeps headers and
 * blocks in step. When names is set, both skip the statistics and give the joined draws and those
 * names. Medians, intervals and the median absolute deviation all rest on row_quantiles().
 */
#include "results/summary.hpp"

#include "core/error.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velto {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

/// Row-wise sample quantiles of definition 5 of Hyndman and Fan, the rule of
/// Armadillo's quantile, at the probabilities `p` (ascending). Each row is
/// copied once into a contiguous buffer and the order statistics are selected
/// from ever smaller parts of it. A row that holds a NaN has no order and gets
/// NaN; Armadillo would refuse it.
arma::Mat<double> row_quantiles(const arma::Mat<double>& draws, const std::vector<double>& p) {
  arma::Mat<double> out(draws.n_rows, p.size());
  const double alpha = 0.5;
  const double n = static_cast<double>(draws.n_cols);
  // Between these limits k below runs from 1 to n, so there is at least one value under the cut.
  // With 10 draws they are 0.05 and 0.95; probabilities outside them get the smallest or largest
  // draw.
  const double p_min = (1.0 - alpha) / n;
  const double p_max = (n - alpha) / n;
  std::vector<double> y(draws.n_cols);
  for (arma::uword r = 0; r < draws.n_rows; ++r) {
    bool has_nan = false;
    for (arma::uword j = 0; j < draws.n_cols; ++j) {
      y[j] = draws(r, j);
      has_nan = has_nan || std::isnan(y[j]);
    }
    // With no columns the limits above come from a division by zero, so an empty row must leave
    // here before they are used.
    if (has_nan || y.empty()) {
      out.row(r).fill(nan_value);
      continue;
    }
    auto from = y.begin();  // everything before `from` is at most what it holds
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] < p_min) {
        out(r, i) = *std::min_element(y.begin(), y.end());
      } else if (p[i] > p_max) {
        out(r, i) = *std::max_element(y.begin(), y.end());
      } else {
        // With n = 10 and p = 0.5, k is 5 and w is 0.5, so the result is midway between the 5th
        // and 6th smallest. With p = 0.25, k is 3 and w is 0, which gives the 3rd smallest.
        const auto k = static_cast<std::size_t>(std::floor(n * p[i] + alpha));
        const double w = (p[i] - (static_cast<double>(k) - alpha) / n) * n;
        const auto at = y.begin() + static_cast<std::ptrdiff_t>(k);
        double upper = 0.0;
        // A probability lower than the one before would need a position in the part already
        // passed, so the search starts over on the whole buffer.
        if (at < from) from = y.begin();
        // At k = n there is no upper neighbour. The weight w is then 0, apart from rounding, so
        // leaving `upper` at 0 does not matter.
        if (at != y.end()) {
          std::nth_element(from, at, y.end());
          upper = *at;
        }
        // After the selection everything before `at` is no greater than *at, so the largest of
        // that part is the k-th smallest draw.
        const double lower = *std::max_element(y.begin(), at);
        out(r, i) = (1.0 - w) * lower + w * upper;
        if (at > from) from = at;
      }
    }
  }
  return out;
}

arma::Col<double> row_median(const arma::Mat<double>& draws) {
  return row_quantiles(draws, {0.5});
}

}  // namespace

Summary::Summary(const std::vector<arma::Mat<double>>& chain_draws, std::uint64_t iterations)
    : n_iter(iterations) {
  // Going through push_back() applies the row check to each matrix.
  for (const auto& c : chain_draws) push_back(c);
}

Summary::Summary(const arma::Mat<double>& chain_draws, std::uint64_t iterations)
    : n_iter(iterations) {
  push_back(chain_draws);
}

void Summary::push_back(const arma::Mat<double>& chain_draws) {
  // Only the number of rows must agree; chains may differ in length. The first chain sets the row
  // count for those that follow.
  if (!chains.empty() && chain_draws.n_rows != chains.front().n_rows)
    throw error_debug("Estimates don't match!");
  chains.push_back(chain_draws);
}

// Copies the chosen parameters of every chain into a new object. The names describe columns, not
// parameters, so they stay valid for a subset of rows.
Summary Summary::rows(const arma::span& span) const {
  Summary out;
  out.names = names;
  out.n_iter = n_iter;
  for (const auto& c : chains) out.push_back(c(span, arma::span::all));
  return out;
}

// Returns the length of the shortest chain, a range of columns that every chain has. summary()
// does not use it and joins all draws.
std::uint32_t Summary::n_cols() const {
  if (chains.empty()) throw error_debug("No Data present!");
  arma::uword smallest = chains.front().n_cols;
  for (const auto& c : chains) smallest = std::min(smallest, c.n_cols);
  return static_cast<std::uint32_t>(smallest);
}

arma::Mat<double> Summary::summary() const {
  arma::uword total = 0;
  for (const auto& c : chains) total += c.n_cols;
  const auto joined = [&]() {
    arma::Mat<double> all(chains.front().n_rows, total);
    arma::uword at = 0;
    for (const auto& c : chains) {
      // A chain without draws must be skipped, since at + c.n_cols - 1 would end before the start
      // or wrap below zero.
      if (c.n_cols > 0) all.cols(at, at + c.n_cols - 1) = c;
      at += c.n_cols;
    }
    return all;
  };

  if (!names.empty()) return chains.empty() ? arma::Mat<double>() : joined();

  const bool any_empty =
      std::any_of(chains.begin(), chains.end(), [](const auto& c) { return c.n_elem == 0; });
  // One chain without data empties the whole table, even if the others hold draws.
  if (chains.empty() || any_empty) return arma::Mat<double>(0, 7);

  const arma::Mat<double> draws = joined();
  // colNames() fills an empty list in the same way, so headers and table agree whichever is called
  // first.
  if (cols.empty()) add_column("default");
  arma::Mat<double> table(draws.n_rows, 0);
  for (const column c : cols) table = arma::join_rows(table, compute(c, draws));
  return table;
}

std::vector<std::string> Summary::colNames() const {
  if (!names.empty()) return names;
  if (cols.empty()) add_column("default");
  std::vector<std::string> headers;
  for (const column c : cols) {
    // One entry can stand for several table columns, five for quantiles and two for a central
    // interval, so column_strs() must return as many texts as compute() returns columns.
    const auto texts = column_strs(c);
    headers.insert(headers.end(), texts.begin(), texts.end());
  }
  return headers;
}

arma::Mat<double> Summary::compute(column c, const arma::Mat<double>& draws) const {
  switch (c) {
    case column::mean:
    case column::median:
    case column::stddev:
    case column::var:
    case column::mad_sd:
    case column::quantiles:
    case column::central99:
    case column::central95:
    case column::central50:
      return summarize(draws, {c});
    // psr() compares the chains with each other, so it reads them separately and is not given the
    // joined draws.
    case column::psr: return psr();
    case column::n_eff: return ess();
    case column::mcmc_se: return mcmc_se(draws);
    case column::chisq: return wald(draws);
    case column::pvalue: return pvalue(draws);
  }
  throw error_debug("Failed to compute output.");
}

// Handles just the statistics that need nothing but the draws matrix, appending blocks in the
// order of `list`. Other columns throw, so a new statistic of this type needs a case both here and
// in compute().
arma::Mat<double> Summary::summarize(const arma::Mat<double>& draws,
                                     const std::vector<column>& list) {
  arma::Mat<double> table(draws.n_rows, 0);
  for (const column c : list) {
    arma::Mat<double> block;
    switch (c) {
      case column::mean: block = arma::mean(draws, 1); break;
      case column::median: block = row_median(draws); break;
      case column::stddev: block = arma::stddev(draws, 0, 1); break;
      case column::var: block = arma::var(draws, 0, 1); break;
      case column::mad_sd: block = mad(draws); break;
      case column::quantiles:
        block = row_quantiles(draws, {0.025, 0.25, 0.5, 0.75, 0.975});
        break;
      case column::central99: block = quantile(draws, 0.99); break;
      case column::central95: block = quantile(draws, 0.95); break;
      case column::central50: block = quantile(draws, 0.5); break;
      default: throw error_debug("Summary not available.");
    }
    table = arma::join_rows(table, block);
  }
  return table;
}

arma::Mat<double> Summary::quantile(const arma::Mat<double>& draws, double x) {
  // The interval leaves equal tails: x = 0.95 gives the 0.025 and 0.975 quantiles, lower bound
  // first.
  return row_quantiles(draws, {0.5 - x / 2.0, 0.5 + x / 2.0});
}

arma::Col<double> Summary::mad(const arma::Mat<double>& draws) {
  // A row holding NaN has a NaN median, so its deviations and their median are NaN.
  const arma::Col<double> centre = row_median(draws);
  // The factor puts the result on the scale of a standard deviation for normal draws. A row of 1,
  // 2, 3, 4, 100 has median 3 and deviations 2, 1, 0, 1, 97, whose median 1 gives 1.4826; the
  // outlier hardly counts.
  return 1.4826 * row_median(arma::abs(draws.each_col() - centre));
}

arma::Col<double> Summary::wald(const arma::Mat<double>& draws) {
  // The squared mean is divided by the variance of the draws themselves, not of their mean: mean 2
  // and variance 1 give 4.
  return arma::square(arma::mean(draws, 1)) / arma::var(draws, 0, 1);
}

arma::Col<double> Summary::pvalue(const arma::Mat<double>& draws) {
  // The statistic is replaced in place by the upper tail of a chi-square with one degree of
  // freedom, since gamma_p(0.5, w / 2) is its distribution function. A statistic of 4 gives about
  // 0.046.
  arma::Col<double> p = wald(draws);
  // No guard for a non-finite statistic: +inf gives 0 and NaN gives NaN.
  p.transform([](double w) { return 1.0 - boost::math::gamma_p(0.5, w / 2.0); });
  return p;
}

}  // namespace velto
