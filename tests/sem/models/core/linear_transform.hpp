#ifndef VELTO_TESTS_SEM_MODELS_LINEAR_TRANSFORM_HPP
#define VELTO_TESTS_SEM_MODELS_LINEAR_TRANSFORM_HPP

// An outcome transformation whose values the tests compute by hand.

#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/test_trees.hpp"

namespace velto {
namespace sem_test {

/// y -> a y + b over data column 0, inverse (v - b) / a.
inline evaluate::pair linear_transform(const double& a, const double& b) {
  namespace t = evaluate::test;
  evaluate::pair pair;
  pair.forward = new evaluate::node(
      "+", new evaluate::node("*", new evaluate::node(a), t::data_ref(0).release()),
      new evaluate::node(b));
  pair.inverse = new evaluate::node(
      "/", new evaluate::node("-", t::data_ref(0).release(), new evaluate::node(b)),
      new evaluate::node(a));
  pair.identity = false;
  return pair;
}

}  // namespace sem_test
}  // namespace velto

#endif
