#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem {

void Outcomes::bindConstraints(const ModelList& list) {
  (void)list;
  // `checkList` still refuses labelled parameters.
}

}  // namespace sem
}  // namespace velto
