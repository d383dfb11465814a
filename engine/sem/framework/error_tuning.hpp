#ifndef VELTO_SEM_FRAMEWORK_ERROR_TUNING_HPP
#define VELTO_SEM_FRAMEWORK_ERROR_TUNING_HPP

#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace sem {

/// A Metropolis proposal left its acceptance band after the burn-in. The text
/// is the diagnostic table of the failing proposals, kept apart from the base's
/// (empty) message.
class error_tuning : public error {
 public:
  std::vector<tune_obj> records;  ///< the failing records, in order
  /// Per failing record, the element it tunes ("" when its model says it).
  std::vector<std::string> names;
  std::string message;

  error_tuning() = default;
  explicit error_tuning(std::string text) : message(std::move(text)) {}

  const char* what() const noexcept override { return message.c_str(); }

  /// Rebuilds the message: one line "  [i] = <record>" per failing record,
  /// "  [i] = <name>: <record>" for a record with an element name.
  void updateMessage();
};

}  // namespace sem
}  // namespace velto

#endif
