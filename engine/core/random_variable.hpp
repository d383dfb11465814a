#ifndef VELTO_CORE_RANDOM_VARIABLE_HPP
#define VELTO_CORE_RANDOM_VARIABLE_HPP

#include "core/random_effect.hpp"
#include "core/variable.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velto {
namespace data {

/// A named random effect (RANDOMEFFECT): no data column of its own, the level
/// of its cluster identifier, and a role of its own. Only a covariate role can
/// be given to it; every other change is refused.
class random : public virtual variable {
 public:
  std::shared_ptr<variable> outcome_variable;  ///< outcome whose model carries the effect
  std::shared_ptr<variable> cluster_variable;  ///< cluster identifier of the effect
  random_effect effect;                        ///< the statement it was made from
  data::usage role = usage_none;

  random(const random_effect& effect, const std::shared_ptr<variable>& outcome,
         const std::shared_ptr<variable>& cluster, unsigned index);

  data::usage usage() const override;
  data::center centered() const override;
  data::center centeredMeans() const override;
  bool fixed() const override;
  void fixed(bool value) override;
  void outcome() override;
  void covariate() override;
  void setMean(unsigned column) override;
  void setLatent(unsigned column) override;
  void setRstar(unsigned column) override;
  void setRandef(unsigned column, const std::string& name) override;
  void setDummy(const std::shared_ptr<variable>& code) override;
  void setCentered(unsigned column, data::center how) override;
  void setCentered(data::center how) override;
  void setCenteredMeans(data::center how) override;
  void rename(const std::string& new_name) override;

  /// The descriptor as a random effect (not owning); `error_debug` otherwise.
  static random* convert(const std::shared_ptr<variable>& var);
  static std::vector<random*> convert(const std::vector<std::shared_ptr<variable>>& vars);
  /// The outcome variable of a random effect; `error_debug` for anything else.
  static std::shared_ptr<variable> outcome(const std::shared_ptr<variable>& var);

  [[noreturn]] static void throw_error();
};

}  // namespace data
}  // namespace velto

#endif
