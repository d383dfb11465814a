#ifndef VELTO_MODEL_CONSTRAINT_INFO_HPP
#define VELTO_MODEL_CONSTRAINT_INFO_HPP

#include "model/codes.hpp"

#include <string>
#include <utility>

namespace velto {
namespace model {

/// One place where a labelled parameter, a phantom variable or a variance
/// quantity enters a model; the outcome set hands it to that model when it
/// builds the shared parameter.
struct constraint_info {
  std::string name;         ///< the quantity's name, lower case unless a model's own name
  unsigned modelIndex = 0;  ///< position in the model list
  unsigned position = 0;    ///< position among the parameters of `type` in that model
  /// Coefficients and computations: 1 when the model must not attach its
  /// likelihood (a block member, or a repeat within the model). Random-effect
  /// variances: the level counted from the outcome. Otherwise 0.
  unsigned qualifier = 0;
  sem::parameter_type type = sem::param_coefficient;

  constraint_info() = default;
  constraint_info(std::string name_, unsigned model_index, unsigned position_,
                  unsigned qualifier_, sem::parameter_type type_)
      : name(std::move(name_)),
        modelIndex(model_index),
        position(position_),
        qualifier(qualifier_),
        type(type_) {}
};

}  // namespace model
}  // namespace velto

#endif
