#ifndef VELTO_APP_SIM_DATA_HPP
#define VELTO_APP_SIM_DATA_HPP

#include <armadillo>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velto {

/// One level of a simulated design: an identifier column numbering the level's
/// records, optionally preceded by a time column (the record's position within
/// its cluster of the next higher level), and the variables generated for it.
///
/// `names` has one entry per column of `data`; the identifier stands at column
/// `time_count`.
class sim_data {
 public:
  std::string name;              ///< identifier name as written
  std::uint32_t level = 0;       ///< written level minus one (0 is the records)
  std::vector<std::string> names;
  arma::mat data;
  std::uint32_t time_count = 0;  ///< 0 or 1 time columns in front

  /// Reads an identifier statement "name(level) = count". Throws `error` for a
  /// malformed statement or a count that is no positive whole number below 2^32.
  explicit sim_data(const std::string& statement);

  sim_data(const sim_data&) = default;
  sim_data(sim_data&&) noexcept = default;
  sim_data& operator=(const sim_data&) = default;
  sim_data& operator=(sim_data&&) noexcept = default;
  ~sim_data() = default;

  /// Records of this level.
  std::uint32_t n_records() const { return static_cast<std::uint32_t>(data.n_rows); }

  /// Appends one generated column (one value per record) and its name.
  void append(const std::string& column_name, const arma::vec& values);

  /// Puts in front the time column 1..m, repeated per cluster of `higher`.
  void add_time(const sim_data& higher);

  /// Appends every column of the higher level, each cluster's row repeated
  /// over the records of that cluster.
  sim_data& operator+=(const sim_data& higher);

  /// A copy without the time column.
  sim_data no_time() const;

  /// Joins the levels, sorted lowest first, into one data set without time
  /// columns: one row per record of the lowest level.
  static sim_data combine(const std::vector<sim_data>& levels);

  /// Level `at` of a list sorted lowest first, time column kept, joined with
  /// every higher level of the list as `+=` joins them.
  static sim_data working(const std::vector<sim_data>& levels, std::size_t at);

  /// Lower levels sort first.
  bool operator<(const sim_data& other) const { return level < other.level; }

 private:
  sim_data() = default;

  /// `lower` followed by the columns of `count` higher levels, each repeated
  /// over its clusters' records; time columns left out when `drop_time`.
  static sim_data joined(const sim_data& lower, const sim_data* const* higher, std::size_t count,
                         bool drop_time);
};

}  // namespace velto

#endif
