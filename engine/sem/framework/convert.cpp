/*
 * Wraps raw expression trees in owning handles and deletes the remaining trees when an allocation
 * fails midway.
 */
#include "sem/framework/convert.hpp"

#include <memory>

namespace velto {
namespace sem {
namespace estimator {

namespace {

void release(const std::vector<evaluate::node*>& trees, std::size_t from) {
  for (std::size_t k = from; k < trees.size(); ++k) delete trees[k];
}

}  // namespace

std::vector<compute> convert(const std::vector<evaluate::node*>& trees) {
  std::vector<compute> out;
  try {
    // Reserving first means `emplace_back` cannot fail while growing, which would leave tree k
    // without an owner; only building the handle can still throw.
    out.reserve(trees.size());
  } catch (...) {
    release(trees, 0);
    throw;
  }
  for (std::size_t k = 0; k < trees.size(); ++k) {
    try {
      out.emplace_back(trees[k]);
    } catch (...) {
      // The handle that failed to build has deleted its tree already.
      release(trees, k + 1);
      throw;
    }
  }
  return out;
}

std::vector<std::vector<compute>> convert(const std::vector<std::vector<evaluate::node*>>& lists) {
  std::vector<std::vector<compute>> out;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    try {
      out.push_back(convert(lists[k]));
    } catch (...) {
      // List k is already released, by the inner call or by the temporary it returned.
      for (std::size_t j = k + 1; j < lists.size(); ++j) release(lists[j], 0);
      throw;
    }
  }
  return out;
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
