#ifndef VELTO_SEM_MODELS_NOM_COMPONENT_HPP
#define VELTO_SEM_MODELS_NOM_COMPONENT_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// One level of a categorical covariate model; its prior is run-wide.
class NomComponent {
 public:
  static double gammaPrior;
};

}  // namespace sem
}  // namespace velto

#endif
