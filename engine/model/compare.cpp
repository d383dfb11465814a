/*
 * Tests pointer identity, so distinct variable objects with equal names differ.
 */
#include "model/compare.hpp"

namespace velto {
namespace model {

bool compare(const anyVariable& a, const anyVariable& b) {
  return a.variable == b.variable && a.modelType == b.modelType;
}

}  // namespace model
}  // namespace velto
