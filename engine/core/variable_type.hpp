#ifndef VELTO_CORE_VARIABLE_TYPE_HPP
#define VELTO_CORE_VARIABLE_TYPE_HPP

namespace velto {
namespace data {

/// Kind of quantity a descriptor stands for; the codes are compared as plain
/// integers throughout the engine.
enum type : int {
  continuous = 0,
  ordinal = 1,
  count = 3,
  nominal = 4,
  intercept = 5,     ///< the constant column named "1"
  latent = 7,
  phantom = 8,
  multi_marker = 9,  ///< outcome placeholder of multivariate blocks
  parameter = 10,
  computation = 11,
  scale = 12,        ///< variance (scale) model outcome
  ranef = 13,        ///< named random effect
  dummy_code = 14,
  weight = 15,
  identifier = 16
};

/// Role a variable plays in the models.
enum usage : int {
  usage_outcome = 0,
  usage_covariate = 1,
  usage_constant = 2,
  usage_none = 3
};

/// Centring of a variable or of its cluster means.
enum center : int {
  center_group = 0,  ///< within-cluster (group-mean) centring
  center_grand = 1,  ///< grand-mean centring
  center_none = 2
};

/// Latent and phantom variables have no observed column of their own.
inline bool isLatent(type t) { return t == latent || t == phantom; }

}  // namespace data
}  // namespace velto

#endif
