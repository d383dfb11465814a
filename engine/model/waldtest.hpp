#ifndef VELTO_MODEL_WALDTEST_HPP
#define VELTO_MODEL_WALDTEST_HPP

#include "core/error.hpp"

#include <string>

namespace velto {
namespace model {

/// One WALDTEST command.
class waldtest {
 public:
  /// The error for a WALDTEST statement that has none of the accepted forms;
  /// the caller throws it.
  static velto::error error(const std::string& statement);
};

}  // namespace model
}  // namespace velto

#endif
