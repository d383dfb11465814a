#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem {

void Outcomes::buildParameters(const ModelList& list) {
  (void)list;
  // `checkList` still refuses PARAMETER and generated-parameter models.
}

}  // namespace sem
}  // namespace velto
