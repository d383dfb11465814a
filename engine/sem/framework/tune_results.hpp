#ifndef VELTO_SEM_FRAMEWORK_TUNE_RESULTS_HPP
#define VELTO_SEM_FRAMEWORK_TUNE_RESULTS_HPP

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "sem/framework/tune.hpp"

namespace velto {
namespace sem {

/// The tuning records of one model or shared parameter, under one label.
class tune_results {
 public:
  /// Adds the multiplier column to the acceptance table.
  static bool print_debug;

  std::vector<tune_obj> records;
  std::string label;
  /// Per record, the element of its model it tunes (say "Cov(y1,y2)"), for
  /// models whose records the model's label alone does not tell apart;
  /// empty otherwise.
  std::vector<std::string> names;

  tune_results() = default;
  tune_results(std::initializer_list<tune_obj> list) : records(list) {}
  explicit tune_results(std::vector<tune_obj> list) : records(std::move(list)) {}

  /// Appends the records of another list, in order, with their names.
  tune_results& operator+=(const tune_results& other);

  /// Throws `sem::error_tuning` with every failing record and its name;
  /// returns when none fails.
  void check() const;

  /// Writes acceptance-table rows under one label: the failing records, or
  /// with `all` every record with proposals. Nothing when no record has any.
  void print(std::FILE* out, const std::string& label, const bool& all) const;
  /// The same with one label per record when the counts agree, else all
  /// labels joined by blanks on every row.
  void print(std::FILE* out, const std::vector<std::string>& labels,
             const bool& all) const;
};

}  // namespace sem
}  // namespace velto

#endif
