#include "sem/sampler/constraint_factoring.hpp"

namespace velto {
namespace sem {

std::shared_ptr<evaluate::node> labelledPart(const evaluate::node& term,
                                             const evaluate::node& parameter) {
  std::shared_ptr<evaluate::node> work(term.copy());
  work->convert_minus();
  work->expand_multi(&parameter);
  const int occurrences = work->count(&parameter);
  if (occurrences == 0) return work;
  if (occurrences != 1) return nullptr;
  // Only a chain of sums down to a product holding the parameter is linear.
  if (work->distribute_plus(&parameter) == nullptr) return nullptr;
  std::shared_ptr<evaluate::node> part(work->factor_out(&parameter));
  return part;
}

}  // namespace sem
}  // namespace velto
