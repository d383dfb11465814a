#ifndef VELTO_SEM_MODELS_TOO_FEW_UNITS_HPP
#define VELTO_SEM_MODELS_TOO_FEW_UNITS_HPP

namespace velto {
namespace sem {

/// Refuses a model whose own level has fewer than three units (`error`
/// "ERROR: A model at level-<k> has only <N> units. ..."; k = own_level + 1,
/// level-1 being the observations): with so few units the residual
/// conditionals are improper and the proposal scales 1/(n - 2) of the
/// covariance steps infinite or negative.
void refuse_too_few_units(const int& n_units, const unsigned& own_level);

}  // namespace sem
}  // namespace velto

#endif
