#ifndef VELTO_MODEL_COMBINE_HPP
#define VELTO_MODEL_COMBINE_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace velto {
namespace model {

/// Appends to `output` every combination of one element from each of
/// `lists[depth]`, `lists[depth + 1]`, ..., each extending `combination`.
/// From depth 0 and an empty combination: the Cartesian product, first list
/// varying slowest; an empty list anywhere gives nothing.
template <typename T>
void combine(const std::vector<std::vector<T>>& lists, std::vector<std::vector<T>>& output,
             std::vector<T> combination, std::size_t depth) {
  if (depth >= lists.size()) {
    output.push_back(std::move(combination));
    return;
  }
  for (const T& element : lists[depth]) {
    std::vector<T> extended(combination);
    extended.push_back(element);
    combine(lists, output, std::move(extended), depth + 1);
  }
}

}  // namespace model
}  // namespace velto

#endif
