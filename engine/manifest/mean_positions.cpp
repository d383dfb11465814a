/*
 * Walks the cluster-mean columns in layout order, source column by source column and nearest level
 * first, sorting each position into own means or predictors.
 */
#include "manifest/mean_positions.hpp"

namespace velto {
namespace manifest {

MeanPositions meanPositions(const arma::Col<arma::uword>& cols, const int& level,
                            const arma::Col<int>& levelOf, const int& nLevels,
                            const std::vector<std::vector<int>>& iccKeep) {
  std::vector<arma::uword> own;
  std::vector<arma::uword> predictors;
  arma::uword at = 0;
  for (arma::uword c = 0; c < levelOf.n_elem; ++c) {
    const bool mine = arma::any(cols == c);
    // `at` counts unused means too: with `nLevels` 3 and `levelOf` {1, 2}, column 0 takes
    // positions 0 and 1, column 1 takes 2.
    for (int L = levelOf[c] + 1; L <= nLevels; ++L, ++at) {
      if (mine) {
        own.push_back(at);
      } else if (L > level && iccKeep[c][static_cast<std::size_t>(L - levelOf[c] - 1)] == 1) {
        predictors.push_back(at);
      }
    }
  }
  MeanPositions out;
  out.own = arma::Col<arma::uword>(own);
  out.predictors = arma::Col<arma::uword>(predictors);
  return out;
}

}  // namespace manifest
}  // namespace velto
