#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem {

void Outcomes::wireSolvers(const ModelList& list) {
  (void)list;
  // The outcome models still draw their outcomes by their own samplers.
}

}  // namespace sem
}  // namespace velto
