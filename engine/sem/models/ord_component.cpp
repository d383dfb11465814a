#include "sem/models/ord_component.hpp"

namespace velto {
namespace sem {

double OrdComponent::gammaPrior = 5.0;

}  // namespace sem
}  // namespace velto
