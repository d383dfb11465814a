/*
 * Turns away a model with fewer than three units by throwing an error that names its level counted
 * from one.
 */
#include "sem/models/core/too_few_units.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

void refuse_too_few_units(const int& n_units, const unsigned& own_level) {
  if (n_units > 2) return;
  throw error("ERROR: A model at level-" + std::to_string(own_level + 1) + " has only " +
              std::to_string(n_units) +
              " units.\n       At least three units are needed to estimate it.");
}

}  // namespace sem
}  // namespace velto
