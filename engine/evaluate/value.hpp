#ifndef VELTO_EVALUATE_VALUE_HPP
#define VELTO_EVALUATE_VALUE_HPP

#include <string>

#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {

/// A settable numeric leaf that variable references are bound to. It holds
/// its own number, or reads an outside one while `external` is set.
class value : public virtual node {
 public:
  double local;
  double* external = nullptr;

  explicit value(double v) : node(v), local(v) {}

  double eval() const override { return external ? *external : local; }
  double* get() override { return external ? external : &local; }
  std::string name() const override;
  /// Reads `target` from now on; a null pointer returns to the own number.
  void set(double* target) override { external = target; }
};

}  // namespace evaluate
}  // namespace velto

#endif
