#ifndef VELTO_CORE_VARIABLE_LIST_HPP
#define VELTO_CORE_VARIABLE_LIST_HPP

#include "core/variable.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto {

/// Every variable descriptor of a run, ordered by data column (descriptors
/// without a column last), with case-insensitive lookup by name, the aliases
/// left by shortened names, and subsets by role and type. Filled by the script
/// reader, shortened once, extended with phantom variables while the models are
/// read, and read only once the chains start.
class VariableList {
 public:
  using var_ptr = std::shared_ptr<data::variable>;

  /// Former name in lower case -> current name, one per shortened name.
  std::unordered_map<std::string, std::string> aliases;
  std::vector<var_ptr> variables;

  /// Longest name the printed tables show (--truncate, DEBUG "varnam_truncate").
  static std::uint64_t truncate;

  /// The descriptor a user's name refers to: through the aliases, then by
  /// current name ignoring case, then "Intercept" (exactly) for the constant
  /// "1". Empty when nothing matches.
  var_ptr find(const std::string& name);
  var_ptr find(const std::string& name) const;

  /// Current names in list order.
  std::vector<std::string> variableNames() const;
  /// Descriptors whose (virtual) role is `role`, in index order; a dummy code
  /// counts with its nominal parent's role.
  std::vector<var_ptr> subset(data::usage role) const;
  /// Descriptors of one type, in index order.
  std::vector<var_ptr> subset(data::type kind) const;
  /// Outcomes with cluster-mean columns or centring.
  std::vector<var_ptr> outcomeWithMeans() const;
  /// Observed outcomes, then observed covariates (types up to nominal).
  std::vector<var_ptr> modelvars() const;
  /// Sampling weights, from the lowest level (highest level number) up.
  std::vector<var_ptr> weights() const;
  /// Covariates other than dummy codes, then `outcomeWithMeans`.
  std::vector<var_ptr> covarAndOutMeans() const;
  /// Every cluster identifier, lowest cluster level first.
  std::vector<var_ptr> id() const;
  /// Cluster identifiers above `level`, nearest level first.
  std::vector<var_ptr> id(unsigned level) const;
  /// Gives every descriptor but the identifiers the identifiers above it.
  void update_id() const;
  /// Adds a phantom variable after the last data column, unless the name
  /// already refers to a variable.
  void add_phantom(const std::string& name, unsigned level);
  /// Shortens names longer than `truncate`, keeping a trailing number where it
  /// would otherwise be cut, and returns one note line per shortened name.
  std::string truncateNames();
};

/// Debugging dump of the roles of the variables.
std::ostream& operator<<(std::ostream& os, const VariableList& list);

}  // namespace velto

#endif
