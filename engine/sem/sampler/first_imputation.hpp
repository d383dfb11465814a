#ifndef VELTO_SEM_SAMPLER_FIRST_IMPUTATION_HPP
#define VELTO_SEM_SAMPLER_FIRST_IMPUTATION_HPP

#include <armadillo>

#include "model/model.hpp"

namespace velto {
namespace sem {

/// First values of the missing outcome entries of one model, written into
/// `data`. Continuous and ordinal outcomes start at the mean of their observed
/// values, taken on the transformed scale of a single transformed outcome and
/// carried back through the inverse transformation; a column without observed
/// values keeps its missing entries. Nominal dummy columns start at 0; other
/// kinds of model draw their own first values.
void firstImputation(const Model& model, arma::Mat<double>& data);

}  // namespace sem
}  // namespace velto

#endif
