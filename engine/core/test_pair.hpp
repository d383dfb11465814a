#ifndef VELTO_CORE_TEST_PAIR_HPP
#define VELTO_CORE_TEST_PAIR_HPP

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace velto {

/// Admits `candidate` to `group` when every member is linked to it by a pair of
/// `pairs`. For each member the last pair joining it to the candidate (in either
/// order) is removed from `pairs`, whether or not the candidate is admitted.
/// A candidate already in the group is refused and nothing changes.
template <class T>
bool test_pair(std::vector<T>& group, const T& candidate, std::vector<std::pair<T, T>>& pairs) {
  if (std::find(group.begin(), group.end(), candidate) != group.end()) return false;
  std::size_t found = 0;
  for (const T& member : group) {
    for (std::size_t k = pairs.size(); k-- > 0;) {
      const auto& p = pairs[k];
      if ((p.first == member && p.second == candidate) ||
          (p.first == candidate && p.second == member)) {
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
        ++found;
        break;
      }
    }
  }
  if (found != group.size()) return false;
  group.push_back(candidate);
  return true;
}

}  // namespace velto

#endif
