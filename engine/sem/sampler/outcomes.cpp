/*
 * Ends the set's lifetime, reports its size and generator, and passes covariate links to models by
 * position.
 */
#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

// Blocks and members hold each other through shared pointers, so clearing the vector alone would
// free neither.
Outcomes::~Outcomes() { releaseBlocks(); }

unsigned Outcomes::n_outcomes() const { return static_cast<unsigned>(models.size()); }

void Outcomes::linkVariables(
    const std::vector<std::pair<unsigned, estimator::covariate_link*>>& links) {
  for (const auto& link : links) {
    if (link.first >= models.size() || !models[link.first])
      throw error_debug("No outcome model to link at position " + std::to_string(link.first) +
                        ".");
    models[link.first]->setCentering(link.second);
  }
}

Random* Outcomes::rng() const { return generator.get(); }

}  // namespace sem
}  // namespace velto
