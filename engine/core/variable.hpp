#ifndef VELTO_CORE_VARIABLE_HPP
#define VELTO_CORE_VARIABLE_HPP

#include "core/modifier.hpp"
#include "core/variable_type.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velto {
namespace data {

/// Descriptor of one variable: where it lives in the data matrix, at which
/// level it varies, what kind of quantity it is, the role the models gave it,
/// its centring and the columns derived from it. Always held by shared pointer
/// and shared by the variable list, model terms and models, so a change made
/// through one holder is seen by all.
class variable {
 public:
  /// Column index of quantities that have no data column.
  static constexpr unsigned no_index = 4294967295u;

  std::vector<std::shared_ptr<variable>> dummies;  ///< dummy codes, in code order
  std::vector<std::shared_ptr<variable>> ids;      ///< identifiers above, nearest first
  std::vector<unsigned> means;    ///< cluster-mean columns, parallel to `ids`
  std::vector<unsigned> latents;  ///< latent-version columns
  std::vector<unsigned> randoms;  ///< random effects attached to the variable
  std::vector<std::string> random_names;  ///< names of `randoms`, parallel to it
  std::vector<unsigned> rstars;   ///< missing-data indicator columns
  data::usage role = usage_none;
  data::center centering = center_none;
  data::center means_centering = center_none;
  unsigned centered_column = 0;  ///< centred copy, when `centering` is set
  bool fixed_flag = false;
  unsigned index;  ///< data column, or `no_index`
  unsigned level;  ///< 0 is the highest level; the records' level is the number of identifiers
  std::string name;        ///< current name, possibly shortened for printing
  std::string given_name;  ///< the name before shortening
  data::type type;
  std::vector<double> values;  ///< category values of ordinal and nominal variables

  /// The outcome placeholder of every multivariate block ("#_multi_#").
  static std::shared_ptr<variable> _multi;

  variable(unsigned index, const std::string& name, unsigned level, data::type type);
  variable(variable&&) = default;
  virtual ~variable() = default;

  virtual bool fixed() const;
  virtual void fixed(bool value);
  virtual void outcome();
  /// Marks a covariate, except that outcomes, constants, identifiers and random
  /// effects keep their role.
  virtual void covariate();
  virtual data::usage usage() const;
  virtual data::center centered() const;
  virtual data::center centeredMeans() const;
  virtual void setMean(unsigned column);
  virtual void setLatent(unsigned column);
  virtual void setRstar(unsigned column);
  virtual void setRandef(unsigned column, const std::string& name);
  virtual void setDummy(const std::shared_ptr<variable>& code);
  virtual void setCentered(unsigned column, data::center how);
  /// Centring without a centred column (nominal variables: the dummy codes carry the data).
  virtual void setCentered(data::center how);
  virtual void setCenteredMeans(data::center how);
  /// Keeps the current name as `given_name` and takes the new one.
  virtual void rename(const std::string& new_name);

  /// The descriptor's data column. (Named apart from the field `index`, which a
  /// static member function cannot share its name with.)
  static unsigned index_of(const std::shared_ptr<variable>& var);

  /// Data columns that stand for the variable in a model: the dummy codes of a
  /// nominal variable, the centred copy of a centred outcome, else `index`.
  std::vector<unsigned> getIndex() const;
  /// Names before shortening, one per column of `getIndex`.
  std::vector<std::string> names() const;
  /// "[identifier name]" for every identifier above the variable.
  std::vector<std::string> meanNames() const;
  /// Cluster-mean columns selected by the modifier (all for an empty modifier).
  std::vector<unsigned> getMeans(const modifier& m) const;
  /// Names of the cluster means selected by the modifier, spelled as mean names.
  std::vector<std::string> getMeanNames(const modifier& m) const;
  /// Random effects selected by the modifier (all for an empty modifier).
  std::vector<unsigned> getRandom(const modifier& m) const;
};

/// Writes the current name.
std::ostream& operator<<(std::ostream& os, const variable& var);

/// The `getIndex` columns of the descriptors, concatenated in order.
std::vector<unsigned> convert(const std::vector<std::shared_ptr<variable>>& vars);
/// The `names` of the descriptors, concatenated in order.
std::vector<std::string> convert_string(const std::vector<std::shared_ptr<variable>>& vars);

}  // namespace data
}  // namespace velto

#endif
