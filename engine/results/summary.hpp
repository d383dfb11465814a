#ifndef VELTO_RESULTS_SUMMARY_HPP
#define VELTO_RESULTS_SUMMARY_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace velto {

/// The summaries of the stored draws of every chain. The run-wide settings are
/// filled while the command line and the script are read, before any chain.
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

  /// The chosen statistic columns in order; empty means the default list.
  static std::vector<column> cols;
  /// Window step of the burn-in PSR table.
  static std::uint64_t interval;

  /// Applies one OUTPUT keyword (any case) to `cols`: a preset replaces the
  /// list, a column name appends; the empty word and "OUTPUT:" do nothing.
  /// Any other word is an `error`.
  static void add_column(const std::string& keyword);
};

}  // namespace velto

#endif
