#ifndef VELTO_RESULTS_SUMMARY_HPP
#define VELTO_RESULTS_SUMMARY_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velto {

/// The summaries of the stored draws of every chain. The run-wide settings are
/// filled while the command line and the script are read, before any chain.
///
/// Each element of `chains` is one chain: row p the draws of parameter p,
/// column t its iteration t. A Summary with `names` is a named Summary whose
/// elements are ready-made table columns instead of draws.
class Summary {
 public:
  /// The statistic columns of a summary table; some give several table columns.
  enum class column {
    mean = 0,
    median = 1,
    stddev = 2,
    var = 3,
    mad_sd = 4,
    quantiles = 5,
    central99 = 6,
    central95 = 7,
    central50 = 8,
    psr = 9,
    n_eff = 10,
    mcmc_se = 11,
    chisq = 12,
    pvalue = 13
  };

  std::vector<arma::Mat<double>> chains;
  std::vector<std::string> names;
  std::uint64_t n_iter = 0;

  /// The chosen statistic columns in order; empty means the default list.
  static std::vector<column> cols;
  /// While set, the ChiSq and PValue headers report themselves as suppressed.
  static bool supress_print;
  /// PSR of several chains splits every chain into halves.
  static bool splitChain;
  /// Window step of the burn-in PSR table.
  static std::uint64_t interval;

  Summary() = default;
  Summary(const std::vector<arma::Mat<double>>& chain_draws, std::uint64_t iterations);
  Summary(const arma::Mat<double>& chain_draws, std::uint64_t iterations);

  /// Appends a copy of one chain; its row count must be that of the first chain.
  void push_back(const arma::Mat<double>& chain_draws);
  /// The same Summary restricted to the parameter rows of `span` (inclusive).
  Summary rows(const arma::span& span) const;
  /// The smallest column count over the chains.
  std::uint32_t n_cols() const;

  /// One row per parameter, the statistic columns of `cols` (the default list
  /// when empty); a named Summary gives its stored columns.
  arma::Mat<double> summary() const;
  /// The header texts of the columns of `summary`.
  std::vector<std::string> colNames() const;
  /// The table column(s) of one statistic of `draws` (parameters x draws).
  arma::Mat<double> compute(column c, const arma::Mat<double>& draws) const;

  /// The statistics mean to central50 of a plain matrix, one block per entry.
  static arma::Mat<double> summarize(const arma::Mat<double>& draws,
                                     const std::vector<column>& list);
  /// The header text(s) of one statistic column.
  static std::vector<std::string> column_strs(column c);
  /// Applies one OUTPUT keyword (any case) to `cols`: a preset replaces the
  /// list, a column name appends; the empty word and "OUTPUT:" do nothing.
  /// Any other word is an `error`.
  static void add_column(const std::string& keyword);
  /// True when `header` is "ChiSq" or "PValue" (exactly) and printing of those
  /// cells is suppressed.
  static bool supress(const std::string& header);

  /// Row quantiles at 0.5 - x/2 and 0.5 + x/2 (two columns).
  static arma::Mat<double> quantile(const arma::Mat<double>& draws, double x);
  /// Row median absolute deviation from the row median, times 1.4826.
  static arma::Col<double> mad(const arma::Mat<double>& draws);
  /// Row mean squared over the row variance (divisor N - 1).
  static arma::Col<double> wald(const arma::Mat<double>& draws);
  /// Upper tail of a chi-square with one degree of freedom at `wald`.
  static arma::Col<double> pvalue(const arma::Mat<double>& draws);

  /// Potential scale reduction of every parameter over all stored draws.
  arma::Col<double> psr() const;
  /// Potential scale reduction of the burn-in window ending at iteration t.
  arma::Col<double> psr(std::uint64_t t) const;
  /// One row per burn-in window, one column per parameter.
  arma::Mat<double> psrMatrix() const;
  /// The burn-in PSR section of the report.
  void printPSR(FILE* out) const;
  /// The legend of the last k burn-in windows.
  void printPSRHeader(FILE* out, std::uint64_t k) const;
  /// Writes `psrMatrix`; the layout follows the path's extension.
  void savePSR(const std::string& path, bool scientific) const;
  void savePSR(const std::string& path, const std::string& delimiter, bool scientific) const;

  /// Effective sample size of every parameter.
  arma::Col<double> ess() const;
  /// Biased autocovariances (divisor n) of a series at lags 0 to n - 1.
  static arma::Col<double> _autocov(arma::Col<double> series);
  /// Row standard deviation of `draws` over the square root of `ess`.
  arma::Col<double> mcmc_se(const arma::Mat<double>& draws) const;
};

}  // namespace velto

#endif
