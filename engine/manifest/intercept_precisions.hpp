#ifndef VELTO_MANIFEST_INTERCEPT_PRECISIONS_HPP
#define VELTO_MANIFEST_INTERCEPT_PRECISIONS_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "manifest/data_u.hpp"

namespace velto {
namespace manifest {

/// The precision of every level's random intercepts (`effects`, nearest
/// level first, `clusters` of them at each) from its gamma full conditional
/// under the random-effect prior choice `prior`: 1 adds a unit sum of squares
/// and 2 degrees of freedom, 2 takes 2 away, any other adds nothing.
void drawInterceptPrecisions(const std::vector<DataU>& effects, const std::vector<int>& clusters,
                             const int& prior, Random& rng, std::vector<arma::Mat<double>>& prec);

}  // namespace manifest
}  // namespace velto

#endif
