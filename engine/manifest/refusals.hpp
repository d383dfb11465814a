#ifndef VELTO_MANIFEST_REFUSALS_HPP
#define VELTO_MANIFEST_REFUSALS_HPP

#include <string>

namespace velto {
namespace manifest {

// Refusals of a sampler whose gamma draws would have no proper shape, in the
// words the model-based road uses for the same shortage.

/// A residual variance drawn from `units` residuals at level `level`.
inline std::string tooFewUnits(const int& level, const unsigned long long& units) {
  return "ERROR: A model at level-" + std::to_string(level) + " has only " +
         std::to_string(units) + " units.\n       At least three units are needed to estimate it.";
}

/// A random-intercept variance over `clusters` clusters of level `level`.
inline std::string tooFewClusters(const int& level, const unsigned long long& clusters) {
  return "ERROR: Too few level-" + std::to_string(level) + " clusters (" +
         std::to_string(clusters) +
         ") for the covariance matrix of the random effects.\n"
         "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS.";
}

/// Cluster-specific residual variances over `clusters` clusters of level `level`.
inline std::string tooFewHevClusters(const int& level, const unsigned long long& clusters) {
  return "ERROR: Too few level-" + std::to_string(level) + " clusters (" +
         std::to_string(clusters) +
         ") for heterogeneous residual variances.\n"
         "       They need at least 3; remove the heterogeneous variance option from OPTIONS.";
}

}  // namespace manifest
}  // namespace velto

#endif
