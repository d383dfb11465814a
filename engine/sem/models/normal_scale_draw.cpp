// One Gibbs sweep of the location-scale normal model.
#include "sem/models/normal_scale.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void NormalScale::draw(arma::Mat<double>&) { throw error_debug("Not implemented yet"); }

void NormalScale::row_variances(const arma::Mat<double>&) {}

void NormalScale::impute_scale(arma::Mat<double>&) {}

void NormalScale::scale_summary(const arma::Mat<double>&) {}

}  // namespace sem
}  // namespace velto
