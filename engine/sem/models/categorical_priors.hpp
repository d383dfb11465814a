#ifndef VELTO_SEM_MODELS_CATEGORICAL_PRIORS_HPP
#define VELTO_SEM_MODELS_CATEGORICAL_PRIORS_HPP

namespace velto {
namespace sem {

/// The mean of the seven run-wide prior constants of the categorical models,
/// the one figure the options report shows for them. It lives with the model
/// classes because it reads their statics.
double getCategoricalPriors();

}  // namespace sem
}  // namespace velto

#endif
