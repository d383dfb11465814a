#ifndef VELTO_EVALUATE_PAIR_HPP
#define VELTO_EVALUATE_PAIR_HPP

#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {

/// Forward and inverse transformation of a model variable; owns both trees.
class pair {
 public:
  node* forward = nullptr;
  node* inverse = nullptr;
  bool identity = true;  ///< no transformation held

  pair() = default;
  pair(const pair& other);
  pair(pair&& other) noexcept;
  pair& operator=(const pair& other);
  pair& operator=(pair&& other) noexcept;
  ~pair();
};

}  // namespace evaluate
}  // namespace velto

#endif
