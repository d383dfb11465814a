#ifndef VELTO_TESTS_MANIFEST_MANIFEST_FIXTURES_HPP
#define VELTO_TESTS_MANIFEST_MANIFEST_FIXTURES_HPP

// Small multilevel layouts for the set-up of the fully conditional engine.

#include <armadillo>

namespace velto {
namespace manifest_test {

/// Eight records not grouped by cluster. Column 0: level-2 identifiers
/// (clusters 3 {1, 4}, 5 {2, 5}, 7 {0, 3}, 9 {6, 7}); column 1: level-3
/// identifiers (cluster 1 {1, 4, 6, 7} holding level-2 clusters 3 and 9,
/// cluster 2 {0, 2, 3, 5} holding 5 and 7).
inline arma::mat shuffled_ids() {
  return {{7, 2}, {3, 1}, {5, 2}, {7, 2}, {3, 1}, {5, 2}, {9, 1}, {9, 1}};
}

/// The working matrix over `shuffled_ids`: 0 the intercept; 1 y and 2 x,
/// record-level; 3 w, a level-2 column (3 -> 1, 5 -> 4, 7 -> 6, 9 -> 2).
inline arma::mat shuffled_working() {
  return {{1, 4, 1, 6}, {1, 2, 0, 1}, {1, 5, 3, 4}, {1, 9, 2, 6},
          {1, 3, 5, 1}, {1, 1, 7, 4}, {1, 8, 4, 2}, {1, 6, 6, 2}};
}

}  // namespace manifest_test
}  // namespace velto

#endif
