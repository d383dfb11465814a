#ifndef VELTO_CORE_PATTERNS_HPP
#define VELTO_CORE_PATTERNS_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto {

/// The records of a data matrix grouped by their pattern of missing columns
/// (a value is missing when it is not finite), with the share of missing values
/// of every column, and the pattern table of the report.
class patterns {
 public:
  struct pattern {
    arma::Col<unsigned long long> flags;  ///< 1 where the record's value is missing
    std::uint32_t count = 0;              ///< records with this pattern

    /// Flags the entries of the column that are not finite.
    static pattern is_na(const arma::Col<double>& values);
  };

  /// Keyed by one character per column: "M" missing, "-" observed.
  std::unordered_map<std::string, pattern> table;
  std::uint32_t n_vars = 0;
  std::uint32_t n_rows = 0;
  std::vector<double> percent_missing;  ///< per column, in percent of the records

  /// Number of patterns shown side by side (DEBUG "max_pat").
  static std::uint32_t max_row_print;
  /// Print every pattern, in blocks of `max_row_print` (OPTIONS "allpatterns").
  static bool print_all;

  explicit patterns(const arma::Mat<double>& data);

  /// The patterns, most frequent first; equal counts in the order of their keys.
  std::vector<pattern> sorted_vec() const;

  /// Prints the table with one row per column. A name found in `overrides`
  /// shows the mapped value as its missing percentage. `error_debug` when the
  /// number of names differs from the number of columns.
  void print(FILE* out, const std::vector<std::string>& names,
             const std::unordered_map<std::string, double>& overrides) const;
};

/// Debugging dump of a list of index columns.
std::ostream& operator<<(std::ostream& os, const std::vector<arma::Col<unsigned long long>>& list);

}  // namespace velto

#endif
