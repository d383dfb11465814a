#include "sem/models/nom_component.hpp"

namespace velto {
namespace sem {

double NomComponent::gammaPrior = 5.0;

}  // namespace sem
}  // namespace velto
