#ifndef VELTO_MODEL_PARAMETER_INFO_HPP
#define VELTO_MODEL_PARAMETER_INFO_HPP

#include "evaluate/node.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace velto {
namespace model {

/// One named quantity that expressions may refer to: a labelled parameter, a
/// variance quantity of a model or a PARAMETER computation.
struct parameter_info {
  /// The quantity's value leaf, or the expression that generates it.
  std::shared_ptr<evaluate::node> node;
  /// Creation number; expressions refer to it as "#VAR(index)".
  std::uint32_t index = 0;
  /// Places that carry the label.
  std::uint32_t uses = 0;
  /// Computed from other draws rather than drawn.
  bool generated = false;
};

/// The generated-quantity map, keyed by lower-case name.
using parameter_map = std::unordered_map<std::string, parameter_info>;

}  // namespace model
}  // namespace velto

#endif
