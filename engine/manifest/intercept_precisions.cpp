/*
 * Draws one gamma precision per level from the sum of squares of its cluster effects.
 */
#include "manifest/intercept_precisions.hpp"

namespace velto {
namespace manifest {

void drawInterceptPrecisions(const std::vector<DataU>& effects, const std::vector<int>& clusters,
                             const int& prior, Random& rng, std::vector<arma::Mat<double>>& prec) {
  for (std::size_t l = 0; l < effects.size(); ++l) {
    const double n = static_cast<double>(clusters[l]);
    const double SSu = arma::dot(effects[l].clusterMat, effects[l].clusterMat);
    double shape = n / 2.0, scale = 2.0 / SSu;
    if (prior == 1) {
      shape = (n + 2.0) / 2.0;
      scale = 2.0 / (SSu + 1.0);
    } else if (prior == 2) {
      // With n = 10 and SSu = 4: prior 1 gives shape 6, scale 0.4; prior 2 shape 4, scale 0.5; any
      // other shape 5, scale 0.5.
      shape = (n - 2.0) / 2.0;
    }
    prec[l](0, 0) = rng.rgamma(shape, scale);
  }
}

}  // namespace manifest
}  // namespace velto
