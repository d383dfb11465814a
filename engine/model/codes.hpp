#ifndef VELTO_MODEL_CODES_HPP
#define VELTO_MODEL_CODES_HPP

#include <string>

// The codes that model statements, the model list and the estimation
// framework exchange. They live at the model layer because terms and
// autosolver records carry them; the framework reaches them through
// sem/framework/codes.hpp.

namespace velto {
namespace model {

/// Kind of a term; the numbers are part of the model list's contract.
enum type : int {
  plain = 0,                  ///< a variable as written
  mean = 1,                   ///< ".mean": cluster mean
  latent = 2,                 ///< ".latent": latent propensity of an ordinal variable
  missing = 3,                ///< ".missing": missing-data indicator
  randef = 4,                 ///< named random effect
  phantom = 5,                ///< phantom (residual-correlation) variable
  multivariate = 6,           ///< outcome of a multivariate residual block
  parameter_statement = 7,    ///< PARAMETER statement with a prior distribution
  scale = 8,                  ///< outcome of a variance model, var(y)
  parameter_computation = 9   ///< PARAMETER statement "p = expression"
};

/// What a term kind adds to a variable's name: ".mean", ".latent",
/// ".missing", or nothing.
const char* suffix(model::type kind);

/// How the outcome of a model enters it.
enum link : int {
  link_identity = 0,
  link_weighted = 1,    ///< sampling weights
  link_probit = 2,
  link_logit = 3,
  link_yjt = 4,         ///< Yeo-Johnson transformed outcome
  link_yjt_scale = 5,   ///< Yeo-Johnson outcome with a merged variance model
  link_with_scale = 6,  ///< outcome with a merged variance model
  link_scale = 7,       ///< the variance model var(y) itself
  link_hev = 8          ///< heterogeneous level-1 variances
};

/// The word of a link code: "identity", "weighted", "probit", "logit", "yjt"
/// (4 and 5), "var" (6 and 7), "hev"; "" for any other code.
std::string link_str(int code);

}  // namespace model

namespace sem {

/// Which parameter of a model a shared-parameter record is asked for; the
/// model list's constraint records carry these codes.
enum parameter_type : int {
  param_coefficient = 0,          ///< a fixed coefficient
  param_random_variance = 1,      ///< a diagonal element of a level's random-effect covariance
  param_residual_variance = 2,    ///< ".residvar"
  param_correlation = 3,          ///< a residual correlation
  param_loading = 4,              ///< a loading of a phantom variable
  param_computation = 5,          ///< a label inside a computed term: likelihood only
  param_coefficient_variance = 6, ///< ".coefvar"
  param_total_variance = 7,       ///< ".totalvar"
  param_slope_variance = 8,       ///< ".slopevar"
  param_intercept_variance = 9,   ///< ".iceptvar"
  param_yjt = 10,                 ///< the Yeo-Johnson transformation parameter
  param_value = 11                ///< the value of a PARAMETER object
};

/// Which conjugate contribution a model is asked for.
enum distribution_type : int {
  plain_predictor = 0,     ///< the variable is a plain predictor
  computed_predictor = 1,  ///< the variable enters computed terms
  phantom_predictor = 2,   ///< a phantom variable correlated with the outcome
  scalar_parameter = 3,    ///< a coefficient label: normal full conditional
  variance_parameter = 4   ///< a variance: inverse-gamma full conditional
};

/// Prior of a PARAMETER statement, read from its distribution name.
enum distribution : int {
  prior_normal = 0,
  prior_tnormal = 1,
  prior_gamma = 2,
  prior_invgamma = 3,
  prior_beta = 4,
  prior_laplace = 5,
  prior_cauchy = 6,
  prior_uniform = 7,
  prior_truncate = 8,
  prior_none = 9  ///< not a distribution name
};

}  // namespace sem
}  // namespace velto

#endif
