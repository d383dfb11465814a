#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// One Gibbs sweep of the model.
void Normal::draw(arma::Mat<double>&) { throw error_debug("Normal::draw is not available."); }

}  // namespace sem
}  // namespace velto
