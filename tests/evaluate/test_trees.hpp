#ifndef VELTO_TESTS_EVALUATE_TEST_TREES_HPP
#define VELTO_TESTS_EVALUATE_TEST_TREES_HPP

// Builders of small expression trees shared by the expression-language tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evaluate/defines.hpp"
#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {
namespace test {

using tree = std::unique_ptr<node>;
using named_indices = std::vector<std::pair<std::string, unsigned>>;

/// A table that names data columns and model variables by their indices.
inline defines table_of(const named_indices& columns, const named_indices& variables) {
  defines t;
  for (const auto& c : columns) t.define_data(c.first, c.second);
  for (const auto& v : variables) t.define_var(v.first, v.second);
  return t;
}

inline tree data_ref(unsigned column) {
  return tree(new node(CMD::DATA, new node(static_cast<double>(column))));
}

inline tree var_ref(unsigned index) {
  return tree(new node(CMD::VAR, new node(static_cast<double>(index))));
}

}  // namespace test
}  // namespace evaluate
}  // namespace velto

#endif
