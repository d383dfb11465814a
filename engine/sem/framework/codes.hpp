#ifndef VELTO_SEM_FRAMEWORK_CODES_HPP
#define VELTO_SEM_FRAMEWORK_CODES_HPP

// The shared codes of the estimation framework. Those the model records carry
// (term kinds `model::type`, links `model::link`, conjugate contributions
// `sem::distribution_type`, shared-parameter kinds `sem::parameter_type`) are
// defined with those records; the codes below are the framework's own.
#include "model/codes.hpp"

namespace velto {
namespace sem {

/// What a Metropolis step draws; selects the word printed for its record.
enum tune_kind : int {
  tune_imputation = 0,
  tune_logistic = 1,        ///< never tuned
  tune_imputation_alt = 2,  ///< printed as an imputation
  tune_latent = 3,
  tune_latent_alt = 4,      ///< printed as a latent imputation
  tune_threshold = 5,
  tune_random_effect = 6,
  tune_parameter = 7
};

namespace estimator {

/// Which list of likelihood terms a model is handed through `addLL`.
enum likelihood_type : int {
  likelihood_data = 0,    ///< of the models that depend on its outcome values
  likelihood_random = 1   ///< of the models that depend on its random effects
};

/// What an index column handed to `addIndicator` marks.
enum indicator_type : int {
  indicator_coefficients = 0,  ///< coefficient positions the model draws itself
  indicator_random = 1,        ///< data columns of named random effects
  indicator_missing = 2        ///< columns of latent missingness indicators, or of latent responses
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
