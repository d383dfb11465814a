#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem {

void Outcomes::linkVariances(const ModelList& list) {
  (void)list;
  // The dispatch still refuses variance models.
}

}  // namespace sem
}  // namespace velto
