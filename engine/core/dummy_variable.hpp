#ifndef VELTO_CORE_DUMMY_VARIABLE_HPP
#define VELTO_CORE_DUMMY_VARIABLE_HPP

#include "core/variable.hpp"

#include <memory>
#include <string>

namespace velto {
namespace data {

/// One 0/1 indicator column of a nominal variable. Role, centring and the fixed
/// flag belong to the nominal parent: reading them reads the parent, setting
/// them sets the parent. Derived columns cannot be attached to a single code.
/// The parent owns its codes; a code only refers back to it, so the two are
/// released together.
class dummy : public virtual variable {
 public:
  std::weak_ptr<variable> parent;

  /// The nominal variable; an internal error once it has been released.
  std::shared_ptr<variable> nominal() const;

  /// A code in data column `index`, at its parent's level.
  dummy(unsigned index, const std::string& name, const std::shared_ptr<variable>& parent);

  data::usage usage() const override;
  data::center centered() const override;
  data::center centeredMeans() const override;
  bool fixed() const override;
  void fixed(bool value) override;
  void outcome() override;
  void covariate() override;
  /// Refused with a user error: ".mean" applies to the nominal variable only.
  void setMean(unsigned column) override;
  void setLatent(unsigned column) override;
  void setRstar(unsigned column) override;
  void setRandef(unsigned column, const std::string& name) override;
  void setDummy(const std::shared_ptr<variable>& code) override;
  void setCentered(unsigned column, data::center how) override;
  void setCentered(data::center how) override;
  void setCenteredMeans(data::center how) override;
  /// Keeps column, parent and values, takes the parent's current level and
  /// otherwise starts afresh under the new name.
  void rename(const std::string& new_name) override;

  [[noreturn]] static void throw_error();
};

}  // namespace data
}  // namespace velto

#endif
