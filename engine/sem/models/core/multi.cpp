/*
 * Gives blocks a default in-place conditional mean that assigns the by-value result to the
 * caller's column.
 */
#include "sem/models/core/multi.hpp"

namespace velto {
namespace sem {

std::int32_t Multi::max_iter = 1000;

void Multi::A_vec(const arma::Mat<double>& data, const unsigned& column,
                  arma::Col<double>& out) const {
  out = A_vec(data, column);
}

}  // namespace sem
}  // namespace velto
