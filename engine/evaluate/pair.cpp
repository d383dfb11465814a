/*
 * Gives each pair its own trees: copying duplicates both, while moving hands over the pointers and
 * leaves null behind, so no tree is deleted twice.
 */
#include "evaluate/pair.hpp"

#include <utility>

namespace velto {
namespace evaluate {

pair::pair(const pair& other) : identity(other.identity) {
  forward = other.forward ? other.forward->copy() : nullptr;
  // The destructor does not run when a constructor throws, so the first copy must be freed here.
  try {
    inverse = other.inverse ? other.inverse->copy() : nullptr;
  } catch (...) {
    delete forward;
    throw;
  }
}

pair::pair(pair&& other) noexcept
    : forward(std::exchange(other.forward, nullptr)),
      inverse(std::exchange(other.inverse, nullptr)),
      identity(other.identity) {}

pair& pair::operator=(const pair& other) {
  if (this != &other) {
    // Copying first leaves this object unchanged if a copy throws.
    pair copied(other);
    *this = std::move(copied);
  }
  return *this;
}

pair& pair::operator=(pair&& other) noexcept {
  if (this != &other) {
    delete forward;
    delete inverse;
    forward = std::exchange(other.forward, nullptr);
    inverse = std::exchange(other.inverse, nullptr);
    identity = other.identity;
  }
  return *this;
}

pair::~pair() {
  delete forward;
  delete inverse;
}

}  // namespace evaluate
}  // namespace velto
