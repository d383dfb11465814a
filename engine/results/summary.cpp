#include "results/summary.hpp"

#include "core/error.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <limits>

namespace velto {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

/// Applies a row-wise order statistic. The order of a row that holds a NaN is
/// undefined (Armadillo refuses it), so such rows are computed on zeros and
/// reported as NaN; every other row is computed as usual.
template <class Statistic>
arma::Mat<double> order_statistic(const arma::Mat<double>& draws, Statistic statistic) {
  if (!draws.has_nan()) return statistic(draws);
  std::vector<arma::uword> with_nan;
  for (arma::uword r = 0; r < draws.n_rows; ++r)
    if (draws.row(r).has_nan()) with_nan.push_back(r);
  const arma::uvec bad(with_nan);
  arma::Mat<double> clean = draws;
  clean.rows(bad).zeros();
  arma::Mat<double> result = statistic(clean);
  result.rows(bad).fill(nan_value);
  return result;
}

arma::Mat<double> row_quantiles(const arma::Mat<double>& draws, const arma::vec& p) {
  return order_statistic(draws, [&p](const arma::Mat<double>& d) {
    return arma::Mat<double>(arma::quantile(d, p, 1));
  });
}

arma::Mat<double> row_median(const arma::Mat<double>& draws) {
  return order_statistic(draws, [](const arma::Mat<double>& d) {
    return arma::Mat<double>(arma::median(d, 1));
  });
}

}  // namespace

Summary::Summary(const std::vector<arma::Mat<double>>& chain_draws, std::uint64_t iterations)
    : n_iter(iterations) {
  for (const auto& c : chain_draws) push_back(c);
}

Summary::Summary(const arma::Mat<double>& chain_draws, std::uint64_t iterations)
    : n_iter(iterations) {
  push_back(chain_draws);
}

void Summary::push_back(const arma::Mat<double>& chain_draws) {
  if (!chains.empty() && chain_draws.n_rows != chains.front().n_rows)
    throw error_debug("Estimates don't match!");
  chains.push_back(chain_draws);
}

Summary Summary::rows(const arma::span& span) const {
  Summary out;
  out.names = names;
  out.n_iter = n_iter;
  for (const auto& c : chains) out.push_back(c(span, arma::span::all));
  return out;
}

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
      if (c.n_cols > 0) all.cols(at, at + c.n_cols - 1) = c;
      at += c.n_cols;
    }
    return all;
  };

  if (!names.empty()) return chains.empty() ? arma::Mat<double>() : joined();

  const bool any_empty =
      std::any_of(chains.begin(), chains.end(), [](const auto& c) { return c.n_elem == 0; });
  if (chains.empty() || any_empty) return arma::Mat<double>(0, 7);

  const arma::Mat<double> draws = joined();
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
    case column::psr: return psr();
    case column::n_eff: return ess();
    case column::mcmc_se: return mcmc_se(draws);
    case column::chisq: return wald(draws);
    case column::pvalue: return pvalue(draws);
  }
  throw error_debug("Failed to compute output.");
}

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
        block = row_quantiles(draws, arma::vec{0.025, 0.25, 0.5, 0.75, 0.975});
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
  return row_quantiles(draws, arma::vec{0.5 - x / 2.0, 0.5 + x / 2.0});
}

arma::Col<double> Summary::mad(const arma::Mat<double>& draws) {
  return order_statistic(draws, [](const arma::Mat<double>& d) {
    const arma::Col<double> centre = arma::median(d, 1);
    const arma::Mat<double> deviation = arma::abs(d.each_col() - centre);
    return arma::Mat<double>(1.4826 * arma::median(deviation, 1));
  });
}

arma::Col<double> Summary::wald(const arma::Mat<double>& draws) {
  return arma::square(arma::mean(draws, 1)) / arma::var(draws, 0, 1);
}

arma::Col<double> Summary::pvalue(const arma::Mat<double>& draws) {
  arma::Col<double> p = wald(draws);
  // No guard for a non-finite statistic: +inf gives 0 and NaN gives NaN.
  p.transform([](double w) { return 1.0 - boost::math::gamma_p(0.5, w / 2.0); });
  return p;
}

}  // namespace velto
