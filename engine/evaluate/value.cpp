#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {

std::string value::name() const {
  // Printed like a constant leaf holding the current value.
  const node leaf(eval());
  return leaf.name();
}

}  // namespace evaluate
}  // namespace velto
