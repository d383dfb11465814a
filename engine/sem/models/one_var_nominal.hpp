#ifndef VELTO_SEM_MODELS_ONE_VAR_NOMINAL_HPP
#define VELTO_SEM_MODELS_ONE_VAR_NOMINAL_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// Covariate model of a categorical predictor; its mean prior is run-wide.
class OneVarNominal {
 public:
  static double muPrior;
};

}  // namespace sem
}  // namespace velto

#endif
